import QtQuick 2.3
import QtTest 1.1
import Ontobase 1.0

// TestCase items are invisible: the components under test live beside it.
Item {
    id: root
    width: 300
    height: 100

    // Any model offering getMatches(text) will do.
    QtObject {
        id: names
        property var all: ["Femur", "Tibia", "Fibula", "Left_femur_head"]
        function getMatches(text) {
            var out = []
            if (text === "")
                return out
            for (var i = 0; i < all.length; ++i)
                if (all[i].toLowerCase().indexOf(text.toLowerCase()) !== -1)
                    out.push({ "index": i, "name": all[i] })
            return out
        }
    }

    SearchComponent {
        id: field
        width: 200
    }

    TestCase {
        id: testCase
        name: "SearchComponent"
        when: windowShown

        function init() {
            field.refModel = null
            field.text = ""
            field.refModel = names
            field.forceActiveFocus()
        }

        function test_defaults() {
            compare(field.objectName, "searchComponent")
            compare(field.placeholderText, "Search ...")
            compare(field.currentIndex, 0)
        }

        function test_matches_follow_the_text_case_insensitively() {
            keyClick(Qt.Key_F)
            keyClick(Qt.Key_E)
            keyClick(Qt.Key_M)
            compare(field.text, "fem")
            compare(field.indexList.length, 2)
            verify(field.matchIndex(0))
            verify(field.matchIndex(3))
            verify(!field.matchIndex(1))
            field.text = "TIBIA"
            compare(field.indexList.length, 1)
            compare(field.current().index, 1)
        }

        function test_next_and_previous_wrap() {
            field.text = "i" // Tibia, Fibula
            compare(field.indexList.length, 2)
            compare(field.current().name, "Tibia")
            compare(field.next().name, "Fibula")
            compare(field.next().name, "Tibia")
            compare(field.previous().name, "Fibula")
            compare(field.currentIndex, 1)
        }

        function test_empty_result() {
            field.text = "zzz"
            compare(field.indexList.length, 0)
            compare(field.current(), 0) // logs "IndexList access out of bounds !"
            compare(field.next(), 0)
            compare(field.previous(), 0)
        }

        function test_new_model_refills() {
            field.text = "fem"
            compare(field.indexList.length, 2)
            field.refModel = { getMatches: function(text) { return [{ "index": 42 }] } }
            compare(field.indexList.length, 1)
            verify(field.matchIndex(42))
        }
    }
}
