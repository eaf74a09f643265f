// RealtimeKit over libdbus: a private, blocking connection per call, so it runs
// on any thread, without an event loop, and leaves nothing behind.
#include "platform/timer/RealtimeKit.h"

#include <chrono>
#include <cstdlib>
#include <memory>

#include <dbus/dbus.h>

namespace {

// These are pointers rather than arrays because dbus_message_append_args takes a string argument
// as the address of a const char *, and ReadProperty passes &interfaceName that way.
constexpr const char *serviceName = "org.freedesktop.RealtimeKit1";
constexpr const char *objectPath = "/org/freedesktop/RealtimeKit1";
constexpr const char *interfaceName = "org.freedesktop.RealtimeKit1";

// libdbus wants a private connection closed before its last reference is dropped, so the close has
// to stay ahead of the unref.
struct ConnectionClose
{
    void operator()(DBusConnection *connection) const
    {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionClose>;

struct MessageUnref
{
    void operator()(DBusMessage *message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// Keeps a DBusError initialised before use and freed on every return path. Copying is deleted
// because two copies would free the same strings; operator& lets an Error be passed wherever
// libdbus takes a DBusError *.
class Error
{
public:
    Error() { dbus_error_init(&error); }
    ~Error() { dbus_error_free(&error); }
    Error(const Error &) = delete;
    Error &operator=(const Error &) = delete;
    DBusError *operator&() { return &error; }

private:
    DBusError error;
};

Connection OpenSystemBus(int timeoutMs)
{
    Error error;
    // Opened and registered by hand rather than with dbus_bus_get_private, so
    // that the handshake and the greeting too wait no longer than the caller allows.
    const char *address = getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // A variable that is set but empty counts as unset and selects the standard socket.
    Connection connection(
        dbus_connection_open_private(address && *address ? address : "unix:path=/run/dbus/system_bus_socket", &error));
    if (!connection)
        return {};
    // With this flag set, libdbus would end the whole process when the bus drops the connection;
    // here a lost bus must only mean "no".
    dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);
    // A blocking call waits without limit while the greeting is unanswered, so
    // the handshake is driven here under the caller's time limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The time left is worked out anew on each pass, so many small wake-ups cannot stretch the
    // wait: with 10000 ms allowed and 3000 gone, the next wait is at most 7000. Testing for zero
    // or less also keeps a negative value, which libdbus takes as "no limit", out of the call.
    while (!dbus_connection_get_is_authenticated(connection.get())) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 || !dbus_connection_read_write(connection.get(), int(left)))
            return {};
    }
    // The bus expects Hello as the first message and answers it with the connection's unique name;
    // other calls are accepted only after that.
    Message hello(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello"));
    if (!hello)
        return {};
    Message reply(dbus_connection_send_with_reply_and_block(connection.get(), hello.get(), timeoutMs, &error));
    const char *uniqueName = nullptr;
    // The order matters: the error is still clear when the arguments are read, because a failed
    // send has already ended the test. uniqueName points into the reply, so it is used while the
    // reply is alive.
    if (!reply || !dbus_message_get_args(reply.get(), &error, DBUS_TYPE_STRING, &uniqueName, DBUS_TYPE_INVALID) ||
        !dbus_bus_set_unique_name(connection.get(), uniqueName))
        return {};
    return connection;
}

// Null stands for a time-out, a lost connection and an error reply alike, since libdbus turns an
// error reply into the DBusError, which is dropped here.
Message Call(DBusConnection *connection, const Message &call, int timeoutMs)
{
    Error error;
    return Message(dbus_connection_send_with_reply_and_block(connection, call.get(), timeoutMs, &error));
}

// A property's value, held in a variant of the expected type.
template <typename T>
std::optional<T> ReadProperty(DBusConnection *connection, const char *property, int type, int timeoutMs)
{
    Message call(dbus_message_new_method_call(serviceName, objectPath, DBUS_INTERFACE_PROPERTIES, "Get"));
    if (!call || !dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &interfaceName, DBUS_TYPE_STRING, &property,
                                           DBUS_TYPE_INVALID))
        return std::nullopt;
    const Message reply = Call(connection, call, timeoutMs);
    DBusMessageIter arguments;
    if (!reply || !dbus_message_iter_init(reply.get(), &arguments) ||
        dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_VARIANT)
        return std::nullopt;
    DBusMessageIter variant;
    dbus_message_iter_recurse(&arguments, &variant);
    // dbus_message_iter_get_basic writes as many bytes as the type in the message has, whatever T
    // is. Without this test a 64-bit answer would overrun a 32-bit value, so `type` must also
    // match T at each call.
    if (dbus_message_iter_get_arg_type(&variant) != type)
        return std::nullopt;
    T value{};
    dbus_message_iter_get_basic(&variant, &value);
    return value;
}

} // namespace

// Both properties are read over one connection, and one without the other counts as no answer. The
// handshake, Hello and the two reads each have their own time limit, so with 10000 ms the call can
// block for about 40 s.
std::optional<RealtimeKitLimits> RealtimeKitReadLimits(int timeoutMs)
{
    const Connection connection = OpenSystemBus(timeoutMs);
    if (!connection)
        return std::nullopt;
    const auto priority =
        ReadProperty<dbus_int32_t>(connection.get(), "MaxRealtimePriority", DBUS_TYPE_INT32, timeoutMs);
    const auto rttime = ReadProperty<dbus_int64_t>(connection.get(), "RTTimeUSecMax", DBUS_TYPE_INT64, timeoutMs);
    if (!priority || !rttime)
        return std::nullopt;
    return RealtimeKitLimits{*priority, *rttime};
}

bool RealtimeKitMakeThreadRealtime(std::uint64_t tid, std::uint32_t priority, int timeoutMs)
{
    const Connection connection = OpenSystemBus(timeoutMs);
    if (!connection)
        return false;
    Message call(dbus_message_new_method_call(serviceName, objectPath, interfaceName, "MakeThreadRealtime"));
    // Copied into libdbus's own types because the arguments are passed by address and read at the
    // width that the type codes state.
    const dbus_uint64_t thread = tid;
    const dbus_uint32_t wanted = priority;
    if (!call ||
        !dbus_message_append_args(call.get(), DBUS_TYPE_UINT64, &thread, DBUS_TYPE_UINT32, &wanted, DBUS_TYPE_INVALID))
        return false;
    const Message reply = Call(connection.get(), call, timeoutMs);
    return reply && dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
}
