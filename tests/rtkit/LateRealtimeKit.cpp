// A stand-in for rtkit-daemon that answers late, as a daemon started on demand
// does the first time: it owns org.freedesktop.RealtimeKit1 on the system bus
// ($DBUS_SYSTEM_BUS_ADDRESS) and answers each call only after DELAY_MS. It
// announces MaxRealtimePriority 20 and RTTimeUSecMax 200000 and grants
// MakeThreadRealtime with SCHED_RR, as the real daemon does (run it as root).
// Prints "ready" once the name is owned; ends on SIGTERM.
//
// Usage: quenlow-late-realtimekit DELAY_MS
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <dbus/dbus.h>
#include <sched.h>

namespace {

constexpr const char *serviceName = "org.freedesktop.RealtimeKit1";
constexpr const char *objectPath = "/org/freedesktop/RealtimeKit1";
constexpr const char *interfaceName = "org.freedesktop.RealtimeKit1";

// A type that a signal handler may portably write; the main loop polls it.
volatile std::sig_atomic_t stopping = 0;

// Turns one method call into a new message, either a reply or an error, which the caller must
// unref.
DBusMessage *Answer(DBusMessage *call)
{
    if (dbus_message_is_method_call(call, DBUS_INTERFACE_PROPERTIES, "Get")) {
        const char *interface = nullptr;
        const char *property = nullptr;
        // When the arguments do not parse, the || stops before strcmp, so it never sees the null
        // pointers. The strings belong to the call and are not freed here.
        if (!dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                   DBUS_TYPE_INVALID) ||
            std::strcmp(interface, interfaceName) != 0)
            return dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, "unknown interface");
        DBusMessage *reply = dbus_message_new_method_return(call);
        DBusMessageIter arguments, variant;
        dbus_message_iter_init_append(reply, &arguments);
        if (std::strcmp(property, "MaxRealtimePriority") == 0) {
            const dbus_int32_t value = 20;
            // Properties.Get returns its value inside a variant. The signature must match the type
            // appended: "i" is a 32-bit integer, "x" below a 64-bit one.
            dbus_message_iter_open_container(&arguments, DBUS_TYPE_VARIANT, "i", &variant);
            dbus_message_iter_append_basic(&variant, DBUS_TYPE_INT32, &value);
        } else if (std::strcmp(property, "RTTimeUSecMax") == 0) {
            const dbus_int64_t value = 200000;
            dbus_message_iter_open_container(&arguments, DBUS_TYPE_VARIANT, "x", &variant);
            dbus_message_iter_append_basic(&variant, DBUS_TYPE_INT64, &value);
        } else {
            // No container is open yet on this branch, so dropping the unused reply is enough.
            dbus_message_unref(reply);
            return dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, "unknown property");
        }
        dbus_message_iter_close_container(&arguments, &variant);
        return reply;
    }
    if (dbus_message_is_method_call(call, interfaceName, "MakeThreadRealtime")) {
        dbus_uint64_t tid = 0;
        dbus_uint32_t priority = 0;
        if (!dbus_message_get_args(call, nullptr, DBUS_TYPE_UINT64, &tid, DBUS_TYPE_UINT32, &priority,
                                   DBUS_TYPE_INVALID))
            return dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, "bad arguments");
        sched_param param{};
        param.sched_priority = int(priority);
        // On Linux this changes the one thread that tid names, not its whole process. With
        // SCHED_RESET_ON_FORK, children of that thread do not inherit the real-time policy.
        if (sched_setscheduler(pid_t(tid), SCHED_RR | SCHED_RESET_ON_FORK, &param) != 0)
            return dbus_message_new_error(call, DBUS_ERROR_ACCESS_DENIED, std::strerror(errno));
        return dbus_message_new_method_return(call);
    }
    return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, "not here");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DELAY_MS\n", argv[0]);
        return 2;
    }
    // Text that is no number gives 0, which means no delay.
    const auto delay = std::chrono::milliseconds(std::atoi(argv[1]));
    std::signal(SIGTERM, [](int) { stopping = 1; });

    DBusError error;
    dbus_error_init(&error);
    // A private connection is owned here alone, so it has to be closed before its last unref.
    DBusConnection *bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
    if (!bus) {
        std::fprintf(stderr, "no bus: %s\n", error.message);
        return 1;
    }
    // Bus connections start with exit-on-disconnect set. With it off, a lost bus makes
    // dbus_connection_read_write return false, and the loop ends through the cleanup below.
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    // If another process owns the name, this fails at once instead of queueing. That is a reply
    // code, not a DBusError, so error.message may be null below.
    if (dbus_bus_request_name(bus, serviceName, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
        DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        std::fprintf(stderr, "name not owned: %s\n", error.message ? error.message : "");
        return 1;
    }
    std::printf("ready\n");
    // Piped output is fully buffered, so without the flush a waiting script would not see the
    // line.
    std::fflush(stdout);
    // The 100 ms limit lets an idle loop notice SIGTERM. Calls already queued are still answered
    // first.
    while (!stopping && dbus_connection_read_write(bus, 100)) {
        while (DBusMessage *call = dbus_connection_pop_message(bus)) {
            if (dbus_message_get_type(call) == DBUS_MESSAGE_TYPE_METHOD_CALL &&
                std::strcmp(dbus_message_get_path(call) ? dbus_message_get_path(call) : "", objectPath) == 0) {
                // The sleep holds up the only thread, so delays add up: with 500, two calls queued
                // together are answered after about 500 and 1000 ms.
                std::this_thread::sleep_for(delay);
                if (DBusMessage *reply = Answer(call)) {
                    dbus_connection_send(bus, reply, nullptr);
                    dbus_message_unref(reply);
                }
                // Sending may only queue the reply; flushing gets it out before the next call's
                // sleep.
                dbus_connection_flush(bus);
            }
            dbus_message_unref(call);
        }
    }
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return 0;
}
