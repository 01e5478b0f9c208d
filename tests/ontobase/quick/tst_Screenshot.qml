import QtQuick 2.3
import QtQuick.Controls 1.5
import QtTest 1.1
import Ontobase 1.0
import OntobaseModels 1.0

// SearchTree over the whole shipped ontology, saved as a picture for people to look at.
// TestCase items are invisible: the components under test live beside it.
Item {
    id: root
    width: 720
    height: 480

    Rectangle {
        id: page
        anchors.fill: parent
        color: "#f4f4f4"

        AnatomicTreeModel {
            id: tree
            Component.onCompleted: dataListFromClasses(["Region", "Bone", "Joint", "Landmark"])
        }

        TreeView {
            id: view
            anchors.top: search.bottom
            anchors.topMargin: 4
            anchors.bottom: parent.bottom
            width: parent.width
            model: tree.model
            TableViewColumn { role: "Name"; title: "Name"; width: 300 }
            TableViewColumn { role: "Synonyms"; title: "Synonyms"; width: 220 }
            TableViewColumn { role: "Class"; title: "Class"; width: 180 }
            itemDelegate: Text {
                text: styleData.value === undefined ? "" : styleData.value
                elide: Text.ElideRight
                font.bold: search.matchIndex(styleData.index)
                color: styleData.textColor
            }
        }

        SearchTree {
            id: search
            x: 4
            width: parent.width - 8
            treeModel: tree
            treeView: view
        }
    }

    TestCase {
        id: testCase
        name: "Screenshot"
        when: windowShown

        function test_screenshot() {
            var field = findChild(search, "searchField")
            field.forceActiveFocus()
            field.text = "femur"
            verify(search.indexList.length >= 7)
            search.next()
            search.next() // the tree opens down to the current match
            field.forceActiveFocus() // and the suggestions show again
            wait(200)
            var image = grabImage(page)
            image.save(screenshotPath)
            verify(image.width === page.width)
        }
    }
}
