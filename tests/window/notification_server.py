#!/usr/bin/python3
"""A stand-in for the desktop's notification service on a private session bus.

Owns org.freedesktop.Notifications, records every call as one JSON line on
standard output, and activates a notification when told to: a line
"activate ID" on standard input emits ActionInvoked(ID, "default").
"""
import json
import sys

import gi

gi.require_version('Gio', '2.0')
from gi.repository import Gio, GLib  # noqa: E402

PATH = '/org/freedesktop/Notifications'
IFACE = 'org.freedesktop.Notifications'
XML = f'''<node><interface name="{IFACE}">
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
<method name="Notify">
 <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
 <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
 <arg type="a{{sv}}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
</method>
<method name="CloseNotification"><arg type="u" direction="in"/></method>
<method name="GetServerInformation">
 <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
</method>
<signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
<signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface></node>'''

state = {'next': 0, 'conn': None}


def record(entry):
    print(json.dumps(entry), flush=True)


def on_call(conn, _sender, _path, _iface, method, params, invocation):
    if method == 'GetCapabilities':
        record({'method': method})
        invocation.return_value(GLib.Variant('(as)', (['actions', 'body', 'body-markup'],)))
    elif method == 'GetServerInformation':
        record({'method': method})
        invocation.return_value(GLib.Variant('(ssss)', ('recorder', 'vesk tests', '1', '1.2')))
    elif method == 'Notify':
        app, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
        state['next'] += 1
        nid = replaces or state['next']
        record({'method': method, 'id': nid, 'app_name': app, 'replaces_id': replaces, 'app_icon': icon,
                'summary': summary, 'body': body, 'actions': actions, 'hints': sorted(hints.keys()),
                'hint_text': {k: str(v) for k, v in hints.items() if isinstance(v, str)}, 'timeout': timeout})
        invocation.return_value(GLib.Variant('(u)', (nid,)))
    elif method == 'CloseNotification':
        (nid,) = params.unpack()
        record({'method': method, 'id': nid})
        invocation.return_value(None)
        conn.emit_signal(None, PATH, IFACE, 'NotificationClosed', GLib.Variant('(uu)', (nid, 3)))
    else:
        invocation.return_dbus_error('org.freedesktop.DBus.Error.UnknownMethod', method)


def on_bus(conn, _name):
    conn.register_object(PATH, Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0], on_call, None, None)
    state['conn'] = conn


def on_acquired(_conn, _name):
    record({'ready': True})


def on_lost(_conn, name):
    print(f'could not own {name}', file=sys.stderr, flush=True)
    sys.exit(2)


def on_stdin(channel, _condition):
    line = channel.readline()
    if not line:
        loop.quit()
        return False
    words = line.split()
    if len(words) == 2 and words[0] == 'activate' and state['conn'] is not None:
        state['conn'].emit_signal(None, PATH, IFACE, 'ActionInvoked', GLib.Variant('(us)', (int(words[1]), 'default')))
        record({'activated': int(words[1])})
    return True


def main():
    Gio.bus_own_name(Gio.BusType.SESSION, IFACE, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, on_bus, on_acquired, on_lost)
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_stdin)
    loop.run()


loop = GLib.MainLoop()
if __name__ == '__main__':
    main()
