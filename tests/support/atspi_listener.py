#!/usr/bin/python3
# A screen reader's ears and hands for the desktop tests (desktop_session.h):
# it turns the session's accessibility on, listens for focus, window and
# "showing" events as an assistive-technology client does, and types keys as
# the keyboard does (through the accessibility registry, which synthesises
# them on the X server).
#
# Standard output, one line each, tab-separated:
#   ready
#   event <type> <role> <name> <detail1>
#   ok | failed <reason>          (the answer to a command)
# Standard input, one command a line:
#   key <keysym in hex>           press and release one key
#   type <text>                   type the text
#   action <role> <name> <action> run an action of the first shown object
#                                 with that role and name, in any application
#   extents <role> <name>         where that object lies on the screen:
#                                 answers "ok <x> <y> <width> <height>"

import sys

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi, Gio, GLib  # noqa: E402

EVENTS = ['focus:', 'window:activate', 'window:deactivate', 'object:state-changed:showing']


def say(*fields):
    sys.stdout.write('\t'.join(str(f).replace('\t', ' ').replace('\n', ' ') for f in fields) + '\n')
    sys.stdout.flush()


def describe(accessible):
    try:
        return accessible.get_role_name(), accessible.get_name()
    except GLib.Error:
        return '?', '?'


def on_event(event):
    role, name = describe(event.source) if event.source else ('', '')
    say('event', event.type, role, name, event.detail1)


def enable_accessibility():
    # What a desktop does when a screen reader starts: applications started
    # from now on connect to the accessibility bus.
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.call_sync('org.a11y.Bus', '/org/a11y/bus', 'org.freedesktop.DBus.Properties', 'Set',
                  GLib.Variant('(ssv)', ('org.a11y.Status', 'IsEnabled', GLib.Variant('b', True))),
                  None, Gio.DBusCallFlags.NONE, 10000, None)


def find(root, role, name, depth=0):
    if root is None or depth > 60:
        return None
    try:
        if root.get_role_name() == role and root.get_name() == name \
                and root.get_state_set().contains(Atspi.StateType.SHOWING):
            return root
        count = root.get_child_count()
    except GLib.Error:
        return None
    for i in range(count):
        try:
            child = root.get_child_at_index(i)
        except GLib.Error:
            continue
        found = find(child, role, name, depth + 1)
        if found is not None:
            return found
    return None


def run_action(role, name, action):
    target = find(Atspi.get_desktop(0), role, name)
    if target is None:
        return 'no shown %s named %r' % (role, name)
    iface = target.get_action_iface()
    if iface is None:
        return 'no actions'
    names = [iface.get_action_name(i) for i in range(iface.get_n_actions())]
    if action not in names:
        return 'actions are %s' % ','.join(names)
    iface.do_action(names.index(action))
    return None


def extents_of(role, name):
    target = find(Atspi.get_desktop(0), role, name)
    if target is None:
        return None
    box = target.get_component_iface().get_extents(Atspi.CoordType.SCREEN)
    return '%d %d %d %d' % (box.x, box.y, box.width, box.height)


def on_command(line):
    parts = line.rstrip('\n').split(' ', 1)
    verb, rest = parts[0], parts[1] if len(parts) > 1 else ''
    try:
        if verb == 'key':
            Atspi.generate_keyboard_event(int(rest, 16), None, Atspi.KeySynthType.SYM)
        elif verb == 'type':
            Atspi.generate_keyboard_event(0, rest, Atspi.KeySynthType.STRING)
        elif verb == 'extents':
            role, name = rest.split('\t')
            box = extents_of(role, name)
            if box is None:
                say('failed', 'no shown %s named %r' % (role, name))
            else:
                say('ok', box)
            return
        elif verb == 'action':
            role, name, action = rest.split('\t')
            failure = run_action(role, name, action)
            if failure:
                say('failed', failure)
                return
        else:
            say('failed', 'unknown command ' + verb)
            return
    except (GLib.Error, ValueError) as error:
        say('failed', error)
        return
    say('ok')


def on_input(channel, condition):
    if condition & (GLib.IO_HUP | GLib.IO_ERR):
        Atspi.event_quit()
        return False
    line = sys.stdin.readline()
    if not line:
        Atspi.event_quit()
        return False
    on_command(line)
    return True


def main():
    enable_accessibility()
    listener = Atspi.EventListener.new(on_event)
    for kind in EVENTS:
        listener.register(kind)
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, on_input)
    say('ready')
    Atspi.event_main()


if __name__ == '__main__':
    main()
