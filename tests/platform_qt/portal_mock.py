'''A desktop portal that offers only the inhibitor, as a python-dbusmock template.

Inhibit exports a request object whose Close ends the inhibition; so does the caller's connection
going away, as with the real portal. ListInhibitions on the mock interface tells the test which
inhibitions are in force: (window, flags, reason) each.
'''

import dbus

from dbusmock import MOCK_IFACE, mockobject

BUS_NAME = 'org.freedesktop.portal.Desktop'
MAIN_OBJ = '/org/freedesktop/portal/desktop'
MAIN_IFACE = 'org.freedesktop.portal.Inhibit'
SYSTEM_BUS = False

REQUEST_IFACE = 'org.freedesktop.portal.Request'


def load(mock, _parameters):
    # request path -> (sender, window, flags, reason); kept where the request objects' code sees it
    mockobject.portal_inhibitions = {}
    mockobject.portal_issued = 0
    mock.AddProperty(MAIN_IFACE, 'version', dbus.UInt32(3))

    def owner_changed(name, _old, new):
        if new == '':
            held = mockobject.portal_inhibitions
            for path in [p for p, (sender, *_rest) in held.items() if sender == name]:
                del held[path]

    mock.bus_name.get_bus().add_signal_receiver(owner_changed, signal_name='NameOwnerChanged',
                                                dbus_interface='org.freedesktop.DBus')


@dbus.service.method(MAIN_IFACE, in_signature='sua{sv}', out_signature='o', sender_keyword='sender')
def Inhibit(self, window, flags, options, sender=None):
    mockobject.portal_issued += 1
    path = f'{MAIN_OBJ}/request/{sender[1:].replace(".", "_")}/inhibit{mockobject.portal_issued}'
    mockobject.portal_inhibitions[path] = (sender, window, flags, options.get('reason', ''))
    close = f'portal_inhibitions.pop({path!r}, None)'
    self.AddObject(path, REQUEST_IFACE, {}, [('Close', '', '', close)])
    return dbus.ObjectPath(path)


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='a(sus)')
def ListInhibitions(_self):
    held = mockobject.portal_inhibitions.values()
    return [(window, flags, reason) for (_sender, window, flags, reason) in held]
