import QtQuick 2.15
import QtTest 1.15
import Morva.Metadata 1.0

// The gravity vector through the proxy, as a QML page reads and writes it.
TestCase {
    name: "MetadataQmlProxy"

    MetadataQmlProxy { id: proxy }
    SignalSpy { id: spy; target: proxy; signalName: "metadataChanged" }

    function test_gravity_read_write_and_saved() {
        compare(proxy.gravity, [0, 0, -9810])
        spy.clear()
        var refused = [[1, 2], [1, 2, 3, 4], []]
        for (var i = 0; i < refused.length; ++i) {
            proxy.gravity = refused[i]
            compare(proxy.gravity, [0, 0, -9810], "refused " + refused[i])
        }
        compare(spy.count, 0)
        proxy.gravity = [1.5, "not a number", -9.81]
        compare(proxy.gravity, [1.5, 0, -9.81])
        proxy.gravity = [0.25, -0.5, -9806.65]
        compare(proxy.gravity, [0.25, -0.5, -9806.65])
        compare(host.savedGravity(), [0.25, -0.5, -9806.65])
    }

    function test_context_announcements_reach_readers() {
        spy.clear()
        context.metadataChanged()
        compare(spy.count, 1)
    }
}
