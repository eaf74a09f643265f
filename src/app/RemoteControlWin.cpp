#include "app/RemoteControl.h"

bool RemoteControlBuilt()
{
    return false;
}

struct RemoteControl::Impl
{};

RemoteControl::RemoteControl(TfrmMain &) {}

RemoteControl::~RemoteControl() = default;

bool RemoteControl::SetEnabled(bool)
{
    return false;
}

bool RemoteControl::Enabled() const
{
    return false;
}

bool RemoteControl::Queued() const
{
    return false;
}

void RemoteControl::SetOnChange(std::function<void()>) {}

bool RemoteControl::Available()
{
    return false;
}
