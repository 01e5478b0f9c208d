import QtQuick 2.3
import QtQuick.Controls 1.5
import QtTest 1.1
import Ontobase 1.0
import OntobaseModels 1.0

// TestCase items are invisible: the components under test live beside it.
Item {
    id: root
    width: 500
    height: 400

    AnatomicTreeModel {
        id: tree
        // Seven names holding a "c", and synonyms: C1 "Atlas", C2 "Axis", Skull "Cranium".
        qdataList: ["Cervical_spine", "C1", "C2", "C3", "C4", "C5", "C6", "Skull", "Left_femur"]
    }

    TreeView {
        id: view
        anchors.top: search.bottom
        width: parent.width
        height: 300
        model: tree.model
        TableViewColumn { role: "Name"; title: "Name"; width: 200 }
    }

    SearchTree {
        id: search
        width: parent.width
        treeModel: tree
        treeView: view
    }

    SignalSpy {
        id: gotoSpy
        target: search
        signalName: "gotoCurrent"
    }

    TestCase {
        id: testCase
        name: "SearchTree"
        when: windowShown

        function child(name) {
            var item = findChild(search, name)
            verify(item, name)
            return item
        }

        function type(text) {
            var field = child("searchField")
            field.text = ""
            field.forceActiveFocus()
            field.text = text
        }

        function init() {
            child("synonymBox").checked = true
            type("")
            gotoSpy.clear()
        }

        function names() {
            var out = []
            for (var i = 0; i < search.indexList.length; ++i)
                out.push(search.indexList[i].name)
            return out
        }

        function test_defaults() {
            compare(search.objectName, "searchTree")
            compare(search.height, child("searchField").parent.height)
            verify(search.displayNavigationArrows)
            verify(!search.useButtonForSearching)
            verify(child("synonymBox").checked)
            compare(child("suggestionList").currentIndex, -1)
            compare(child("nextButton").width, 20)
        }

        function test_matching_without_and_with_synonyms() {
            type("atlas")
            compare(names(), ["C1"])
            compare(search.indexList[0].synonym, "C1, Atlas")
            child("synonymBox").checked = false
            compare(names(), [])
            type("cran")
            compare(names(), [])
            child("synonymBox").checked = true
            compare(names(), ["Skull"])
            compare(search.indexList[0].synonym, "Skull, Cranium")
        }

        function test_matching_ignores_case_both_ways() {
            type("SKULL")
            compare(names(), ["Skull"])
            type("skull")
            compare(names(), ["Skull"])
            type("cErViCaL")
            compare(names(), ["Cervical_spine"])
        }

        function test_suggestion_list() {
            child("synonymBox").checked = false
            type("c") // seven names, depth first
            compare(names(), ["Cervical_spine", "C1", "C2", "C3", "C4", "C5", "C6"])
            var box = child("suggestionBox")
            compare(box.height, 100) // five rows of 20 px, the others scroll
            verify(box.visible)
            var list = child("suggestionList")
            compare(list.count, 7)
            compare(list.model.get(1).name, "C1")
            verify(search.matchIndex(search.indexList[1].index))
            compare(list.model.get(1).modelIndex, search.indexList[1].index)

            keyClick(Qt.Key_Down) // into the list, first row
            verify(list.activeFocus)
            compare(list.currentIndex, 0)
            keyClick(Qt.Key_Down)
            compare(search.currentSearchIndex, 1)
            keyClick(Qt.Key_Return) // the row's name goes into the field
            compare(child("searchField").text, "C1")
            verify(child("searchField").activeFocus)

            type("c")
            keyClick(Qt.Key_Up) // into the list, last row
            compare(list.currentIndex, 6)
            keyClick(Qt.Key_Left)
            verify(child("searchField").activeFocus)
            compare(search.currentSearchIndex, 0)

            type("")
            compare(box.height, 0)
            verify(!box.visible)
            compare(search.indexList.length, 0)
        }

        function test_next_and_previous_wrap_and_show_the_match() {
            type("c") // Cervical_spine, C1 ... C6, Skull (through Cranium)
            compare(search.indexList.length, 8)
            mouseClick(child("nextButton"))
            compare(search.currentSearchIndex, 1)
            verify(child("navigationRow").activeFocus)
            compare(gotoSpy.count, 2) // leaving the field shows the first match, the arrow the second
            compare(search.getCurrent().name, "C1")
            verify(view.isExpanded(search.treeModel.model.parent(search.getCurrent().index)))
            search.currentSearchIndex = 7
            keyClick(Qt.Key_Right)
            compare(search.currentSearchIndex, 0)
            keyClick(Qt.Key_Left)
            compare(search.currentSearchIndex, 7)
            mouseClick(child("previousButton"))
            compare(search.currentSearchIndex, 6)
        }

        function test_empty_result() {
            type("zzz")
            compare(search.indexList.length, 0)
            compare(child("suggestionBox").height, 0)
            compare(search.getCurrent(), 0)
            compare(search.toCurrent(), 0)
            verify(child("navigationRow").activeFocus)
            compare(gotoSpy.count, 0)
        }

        function test_new_list_recomputes_matches() {
            type("femur")
            compare(names(), ["Left_femur"])
            tree.qdataList = ["Right_femur", "Left_femur"]
            compare(names(), ["Right_femur", "Left_femur"])
            tree.qdataList = ["Cervical_spine", "C1", "C2", "C3", "C4", "C5", "C6", "Skull", "Left_femur"]
        }
    }
}
