#include "port/ftdi/FtdiBitBang.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

constexpr std::size_t TransfersInFlight = 8;
constexpr std::uint64_t LargestTransfer = 64 * 1024;
constexpr int DrainLimitMs = 2000;
// A vendor request to the device, host to device (libftdi's macro mixes enum types).
constexpr auto VendorOut =
    static_cast<std::uint8_t>(static_cast<int>(LIBUSB_REQUEST_TYPE_VENDOR) | static_cast<int>(LIBUSB_RECIPIENT_DEVICE) |
                              static_cast<int>(LIBUSB_ENDPOINT_OUT));

std::int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The system's words for a transfer's end, as libusb words its errors.
std::string StatusText(libusb_transfer_status status)
{
    switch (status) {
    case LIBUSB_TRANSFER_NO_DEVICE:
        return libusb_strerror(LIBUSB_ERROR_NO_DEVICE);
    case LIBUSB_TRANSFER_TIMED_OUT:
        return libusb_strerror(LIBUSB_ERROR_TIMEOUT);
    case LIBUSB_TRANSFER_STALL:
        return libusb_strerror(LIBUSB_ERROR_PIPE);
    case LIBUSB_TRANSFER_OVERFLOW:
        return libusb_strerror(LIBUSB_ERROR_OVERFLOW);
    default:
        return libusb_strerror(LIBUSB_ERROR_IO);
    }
}

std::string Where(FtdiChip chip, int interfaceNumber)
{
    std::string text = std::string("FT") + FtdiChipName(chip);
    if (FtdiInterfaceCount(chip) > 1)
        text += std::string(" interface ") + FtdiInterfaceLetter(interfaceNumber);
    return text;
}

FtdiBitBang::Outcome Failed(std::string text)
{
    return {false, std::move(text)};
}

struct ListFree
{
    void operator()(ftdi_device_list *list) const { ftdi_list_free2(list); }
};

} // namespace

void FtdiBitBang::ContextFree::operator()(ftdi_context *context) const
{
    // Releasing the interface has libusb give it back to ftdi_sio; libftdi's
    // own free would only close the handle. Nothing happens when none is open.
    ftdi_usb_close(context);
    ftdi_free(context);
}

// The writer's transfers, each with its buffer. A transfer still in flight
// when the writer gives up waiting is left to libusb rather than freed under it.
struct FtdiBitBang::Transfers
{
    struct Slot
    {
        FtdiBitBang *owner = nullptr;
        libusb_transfer *transfer = nullptr;
        std::vector<unsigned char> buffer;
        bool busy = false;
        std::uint64_t order = 0; // when it was submitted, among the writer's transfers
    };
    std::vector<Slot> slots;

    Transfers(FtdiBitBang *owner, std::size_t count, std::size_t bytes) : slots(count)
    {
        for (Slot &slot : slots) {
            slot.owner = owner;
            slot.transfer = libusb_alloc_transfer(0);
            slot.buffer.resize(bytes);
        }
    }
    ~Transfers()
    {
        for (Slot &slot : slots)
            if (slot.transfer && !slot.busy)
                libusb_free_transfer(slot.transfer);
    }
    Transfers(const Transfers &) = delete;
    Transfers &operator=(const Transfers &) = delete;

    bool AnyBusy() const
    {
        return std::any_of(slots.begin(), slots.end(), [](const Slot &slot) { return slot.busy; });
    }

    static void LIBUSB_CALL Ended(libusb_transfer *transfer)
    {
        auto *slot = static_cast<Slot *>(transfer->user_data);
        slot->busy = false;
        FtdiBitBang &owner = *slot->owner;
        const auto handed = static_cast<std::uint64_t>(std::max(transfer->actual_length, 0));
        const auto length = static_cast<std::uint64_t>(transfer->length);
        {
            const std::lock_guard<std::mutex> guard(owner.lock);
            owner.pace->Ended(handed, length - std::min(handed, length), NowNs());
        }
        if (transfer->status != LIBUSB_TRANSFER_COMPLETED && transfer->status != LIBUSB_TRANSFER_CANCELLED)
            owner.Fail(StatusText(transfer->status));
    }
};

FtdiListing ListFtdiInterfaces()
{
    FtdiListing listing;
    const std::unique_ptr<ftdi_context, void (*)(ftdi_context *)> context(ftdi_new(), ftdi_free);
    if (!context) {
        listing.error = "libftdi could not start its USB context.";
        return listing;
    }
    ftdi_device_list *found = nullptr;
    // Vendor and product 0: FTDI's own ids, the five above.
    if (ftdi_usb_find_all(context.get(), &found, 0, 0) < 0) {
        listing.error = std::string("The USB devices could not be listed: ") + ftdi_get_error_string(context.get());
        return listing;
    }
    const std::unique_ptr<ftdi_device_list, ListFree> list(found);
    for (ftdi_device_list *at = found; at; at = at->next) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(at->dev, &descriptor) != 0)
            continue;
        const auto chip = FtdiChipOf(descriptor.idProduct, descriptor.bcdDevice, descriptor.iSerialNumber != 0);
        if (!chip)
            continue;
        char product[128] = "";
        char serial[128] = "";
        if (ftdi_usb_get_strings(context.get(), at->dev, nullptr, 0, product, sizeof product, serial, sizeof serial) <
            0) {
            product[0] = '\0';
            serial[0] = '\0';
        }
        for (int number = 1; number <= FtdiInterfaceCount(*chip); ++number) {
            FtdiInterface entry;
            entry.chip = *chip;
            entry.product = product;
            entry.serial = serial;
            entry.interfaceNumber = number;
            entry.letter = FtdiInterfaceLetter(number);
            entry.crystalTimed = FtdiClock::CrystalTimed(*chip);
            entry.bus = libusb_get_bus_number(at->dev);
            entry.address = libusb_get_device_address(at->dev);
            listing.interfaces.push_back(entry);
        }
    }
    return listing;
}

FtdiBitBang::FtdiBitBang() = default;

FtdiBitBang::~FtdiBitBang()
{
    Close();
}

FtdiBitBang::Outcome FtdiBitBang::Open(const FtdiInterface &where, std::int64_t stepNs,
                                       std::optional<std::uint8_t> firstByte)
{
    Close();
    const std::string name = Where(where.chip, where.interfaceNumber);
    if (!FtdiClock::CrystalTimed(where.chip))
        return Failed(FtdiRefusalText(where.chip));
    if (where.interfaceNumber < 1 || where.interfaceNumber > FtdiInterfaceCount(where.chip))
        return Failed("The " + name + " has no interface " + FtdiInterfaceLetter(where.interfaceNumber) + ".");
    const FtdiClock clock(where.chip, where.interfaceNumber);
    const auto stepTiming = clock.ForStep(stepNs);
    if (!stepTiming) {
        char shortest[32];
        std::snprintf(shortest, sizeof shortest, "%.5g ns", clock.ShortestByteNs());
        return Failed("The " + name + " cannot step every " + std::to_string(stepNs) + " ns: its steps are " +
                      shortest + " at the shortest and an hour at the longest.");
    }

    std::unique_ptr<ftdi_context, ContextFree> opened(ftdi_new());
    if (!opened)
        return Failed("libftdi could not start its USB context.");
    ftdi_context *c = opened.get();
    if (ftdi_set_interface(c, static_cast<ftdi_interface>(where.interfaceNumber)) < 0)
        return Failed("The " + name + " could not be chosen: " + ftdi_get_error_string(c));
    // ftdi_sio leaves this interface only, and comes back when it is released.
    c->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
    if (ftdi_usb_open_bus_addr(c, where.bus, where.address) < 0)
        return Failed("The " + name + " could not be opened: " + ftdi_get_error_string(c));
    // From here a failure closes the interface again as `opened` goes.
    auto failedTo = [&](const std::string &what) {
        return Failed("The " + name + " could not be " + what + ": " + ftdi_get_error_string(c));
    };
    if (c->type != TYPE_232H && c->type != TYPE_2232H && c->type != TYPE_4232H)
        return Failed("The device at USB " + std::to_string(where.bus) + ":" + std::to_string(where.address) +
                      " is not the " + name + " it was listed as.");
    if (ftdi_usb_reset(c) < 0)
        return failedTo("reset");
    if (ftdi_set_bitmode(c, 0xff, BITMODE_BITBANG) < 0)
        return failedTo("put in bit-bang mode");
    // The divisor as the clock model gives it: ftdi_set_baudrate would scale it.
    const int sent =
        libusb_control_transfer(c->usb_dev, VendorOut, SIO_SET_BAUDRATE_REQUEST, stepTiming->words.value,
                                stepTiming->words.index, nullptr, 0, static_cast<unsigned>(c->usb_write_timeout));
    if (sent < 0)
        return Failed("The " + name + "'s step could not be set: " + libusb_strerror(static_cast<libusb_error>(sent)));
    if (firstByte) {
        const unsigned char byte = *firstByte;
        if (ftdi_write_data(c, &byte, 1) != 1)
            return failedTo("written to");
    }
    context = std::move(opened);
    timing = *stepTiming;
    chip = where.chip;
    return {};
}

FtdiBitBang::Outcome FtdiBitBang::Start(ByteSource source, std::int64_t leadNs)
{
    if (!context)
        return Failed("No FTDI interface is open.");
    if (writer.joinable())
        EndWriter();
    BitBangPace::Shape shape;
    shape.bytePeriodNs = timing.bytePeriodNs;
    shape.repeat = timing.repeat;
    shape.chipBufferBytes = FtdiTransmitBufferBytes(chip);
    shape.leadNs = leadNs;
    {
        const std::lock_guard<std::mutex> guard(lock);
        pace.emplace(shape);
        error.clear();
    }
    failed = false;
    stopping = false;
    writer = std::thread([this, source = std::move(source)]() { Write(source); });
    return {};
}

void FtdiBitBang::Fail(const std::string &text)
{
    bool first = false;
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (error.empty()) {
            error = text;
            first = true;
        }
    }
    failed = true;
    if (first && onStreamError)
        onStreamError(text);
}

void FtdiBitBang::Write(ByteSource source)
{
    ftdi_context *c = context.get();
    std::uint64_t transferBytes = 0;
    std::int64_t longestDelayNs = 0;
    {
        const std::lock_guard<std::mutex> guard(lock);
        transferBytes = std::clamp<std::uint64_t>(pace->WantBytes() / 4, 1, LargestTransfer);
        longestDelayNs = pace->LongestEditDelayNs();
    }
    const auto timeoutMs = static_cast<unsigned>(longestDelayNs / 1'000'000 + 2000);
    Transfers transfers(this, TransfersInFlight, transferBytes);
    for (const auto &slot : transfers.slots)
        if (!slot.transfer) {
            Fail(libusb_strerror(LIBUSB_ERROR_NO_MEM));
            return;
        }
    std::uint64_t nextByte = 0;
    std::uint64_t submissions = 0;
    std::uint64_t cachedStep = UINT64_MAX;
    std::uint8_t cachedValue = 0;
    const std::uint64_t repeat = timing.repeat;

    while (!stopping.load() && !failed.load()) {
        std::uint64_t want = 0;
        {
            const std::lock_guard<std::mutex> guard(lock);
            pace->Observe(NowNs());
            want = holding.load() ? 0 : pace->WantBytes();
        }
        for (auto &slot : transfers.slots) {
            if (want == 0 || failed.load())
                break;
            if (slot.busy)
                continue;
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(want, transferBytes));
            // This transfer's first byte reaches the pins once those ahead of it have played.
            double firstPinsNs = 0;
            {
                const std::lock_guard<std::mutex> guard(lock);
                const std::int64_t now = NowNs();
                firstPinsNs = static_cast<double>(now + pace->AheadNs(now));
            }
            for (std::size_t i = 0; i < count; ++i, ++nextByte) {
                const std::uint64_t step = nextByte / repeat;
                if (step != cachedStep) {
                    cachedStep = step;
                    cachedValue = source(
                        step, static_cast<std::int64_t>(firstPinsNs + static_cast<double>(i) * timing.bytePeriodNs));
                }
                slot.buffer[i] = cachedValue;
            }
            libusb_fill_bulk_transfer(slot.transfer, c->usb_dev, static_cast<unsigned char>(c->in_ep),
                                      slot.buffer.data(), static_cast<int>(count), &Transfers::Ended, &slot, timeoutMs);
            {
                const std::lock_guard<std::mutex> guard(lock);
                pace->Submitted(count);
            }
            const int submitted = libusb_submit_transfer(slot.transfer);
            if (submitted != 0) {
                {
                    const std::lock_guard<std::mutex> guard(lock);
                    pace->Ended(0, count, NowNs());
                }
                Fail(libusb_strerror(static_cast<libusb_error>(submitted)));
                break;
            }
            slot.busy = true;
            slot.order = ++submissions;
            want -= count;
        }
        timeval wait{0, 2000};
        const int handled = libusb_handle_events_timeout_completed(c->usb_ctx, &wait, nullptr);
        if (handled < 0 && handled != LIBUSB_ERROR_INTERRUPTED)
            Fail(libusb_strerror(static_cast<libusb_error>(handled)));
    }

    // Newest first: a transfer cut short while a later one still waits would
    // let the later one's bytes reach the pins after a gap.
    std::vector<Transfers::Slot *> inFlight;
    for (auto &slot : transfers.slots)
        if (slot.busy)
            inFlight.push_back(&slot);
    std::sort(inFlight.begin(), inFlight.end(),
              [](const Transfers::Slot *a, const Transfers::Slot *b) { return a->order > b->order; });
    for (Transfers::Slot *slot : inFlight)
        libusb_cancel_transfer(slot->transfer);
    const std::int64_t giveUpAt = NowNs() + std::int64_t{DrainLimitMs} * 1'000'000;
    while (transfers.AnyBusy() && NowNs() < giveUpAt) {
        timeval wait{0, 10'000};
        if (libusb_handle_events_timeout_completed(c->usb_ctx, &wait, nullptr) < 0 && NowNs() >= giveUpAt)
            break;
    }
}

void FtdiBitBang::EndWriter()
{
    stopping = true;
    if (writer.joinable())
        writer.join();
    stopping = false;
}

FtdiBitBang::Outcome FtdiBitBang::Halt()
{
    if (!context)
        return Failed("No FTDI interface is open.");
    EndWriter();
    // What the chip still holds of the stream would play after the stop.
    if (ftdi_tcoflush(context.get()) < 0)
        return Failed("The " + Where(chip, context->index) +
                      "'s buffer could not be emptied: " + ftdi_get_error_string(context.get()));
    return {};
}

FtdiBitBang::Outcome FtdiBitBang::WriteByte(std::uint8_t byte)
{
    if (!context)
        return Failed("No FTDI interface is open.");
    if (writer.joinable())
        return Failed("A byte cannot be written while the pattern streams.");
    const unsigned char value = byte;
    if (ftdi_write_data(context.get(), &value, 1) != 1)
        return Failed("The " + Where(chip, context->index) +
                      " could not be written to: " + ftdi_get_error_string(context.get()));
    return {};
}

void FtdiBitBang::Close()
{
    EndWriter();
    context.reset();
}

std::int64_t FtdiBitBang::Position() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return pace ? pace->Step(NowNs()) : -1;
}

std::uint64_t FtdiBitBang::HandedBytes() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return pace ? pace->HandedBytes() : 0;
}

std::uint64_t FtdiBitBang::Underruns() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return pace ? pace->Underruns() : 0;
}

std::int64_t FtdiBitBang::LongestEditDelayNs() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return pace ? pace->LongestEditDelayNs() : 0;
}

std::string FtdiBitBang::StreamError() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return error;
}
