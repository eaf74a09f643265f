// quenlowctl's command line, read into what to ask Quenlow; every word is
// checked before the bus is asked anything.
#pragma once

#include <QString>
#include <QVariantList>
#include <chrono>
#include <optional>
#include <span>
#include <variant>

struct Request
{
    enum class Kind
    {
        Call, // a method of the interface
        Status,
        Wait,
    };
    Kind kind = Kind::Call;
    QString method;
    QVariantList arguments;
    std::optional<std::chrono::milliseconds> limit; // of a wait
    std::optional<std::chrono::milliseconds> timeout;
};

extern const char usageText[];

// The request; or, with the help, the version or what is wrong printed, the exit status.
std::variant<Request, int> ReadCommandLine(std::span<char *const> words);
