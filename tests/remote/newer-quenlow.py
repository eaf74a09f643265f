#!/usr/bin/python3
# Stands in for a Quenlow whose interface has the State property, which the
# program in this tree does not have yet: it answers Properties.Get and
# GetAll, and the test moves it from state to state through Go. Each GetAll
# is logged as a line "GetAll" to the file named by the first argument.
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME, PATH, INTERFACE = "org.quenlow.Quenlow", "/org/quenlow/Quenlow", "org.quenlow.Quenlow1"
log = sys.argv[1]


class NewerQuenlow(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.state = "open"

    def properties(self):
        return {
            "Port": "LPT1",
            "PortOpen": True,
            "State": self.state,
            "Playing": dbus.Boolean(self.state == "playing"),
        }

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.properties()[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        with open(log, "a") as file:
            file.write("GetAll\n")
        return self.properties()

    @dbus.service.signal(dbus.PROPERTIES_IFACE, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    @dbus.service.signal(INTERFACE, signature="s")
    def Stopped(self, reason):
        pass

    # Moves to a state; reason "" sends no Stopped, and stopped_first sends it before the change.
    @dbus.service.method("org.quenlow.Test", in_signature="ssb")
    def Go(self, state, reason, stopped_first):
        self.state = state
        if reason and stopped_first:
            self.Stopped(reason)
        self.PropertiesChanged(INTERFACE, {"State": state, "Playing": dbus.Boolean(state == "playing")}, [])
        if reason and not stopped_first:
            self.Stopped(reason)


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
quenlow = NewerQuenlow(bus)
name = dbus.service.BusName(NAME, bus)
GLib.MainLoop().run()
