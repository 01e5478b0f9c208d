import QtQuick 2.3
import QtQuick.Controls 1.2
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import QtQuick.Layouts 1.2
import QtQml.Models 2.2

// A search bar over an AnatomicTreeModel and the tree view showing its model: suggestions
// drop down below it, the arrows walk through the matches and the view follows the current one.
Item {
    id: searchTree
    objectName: "searchTree"

    property var treeModel
    property var treeView
    property var indexList: []
    property int currentSearchIndex: 0
    property bool displayNavigationArrows: true
    property bool useButtonForSearching: false
    property string searchText: ""
    property bool resultsWanted: true
    readonly property int rowHeight: 20
    property int suggestionHeight: 0

    signal gotoCurrent()

    height: searchRow.height
    implicitHeight: searchRow.implicitHeight

    function matchIndex(index) {
        for (var i = 0; i < indexList.length; ++i)
            if (indexList[i].index === index)
                return true
        return false
    }

    function showResults(show) {
        resultsWanted = show
    }

    function inRange() {
        return currentSearchIndex >= 0 && currentSearchIndex < indexList.length
    }

    function getCurrent() {
        return inRange() ? indexList[currentSearchIndex] : 0
    }

    function toCurrent() {
        navigationRow.forceActiveFocus()
        if (!inRange())
            return 0
        gotoCurrent()
        scrollTo(indexList[currentSearchIndex].index)
    }

    function next() {
        if (indexList.length > 0)
            currentSearchIndex = currentSearchIndex + 1 >= indexList.length ? 0 : currentSearchIndex + 1
        toCurrent()
    }

    function previous() {
        if (indexList.length > 0)
            currentSearchIndex = currentSearchIndex - 1 < 0 ? indexList.length - 1 : currentSearchIndex - 1
        toCurrent()
    }

    function treeItemModel() {
        return treeModel ? treeModel.model : null
    }

    function getModelValue(index) {
        var m = treeItemModel()
        if (!m || !index || !index.valid)
            return ""
        var v = m.data(index, 0)
        return v === undefined || v === null ? "" : String(v)
    }

    function getMatchesModelTree(word, doSyn) {
        var matches = []
        var m = treeItemModel()
        if (!word || !m)
            return matches
        var key = word.toLowerCase()
        var all = m.getAllIndexes()
        for (var i = 0; i < all.length; ++i) {
            var name = getModelValue(all[i])
            var synonym = doSyn ? String(treeModel.getDataRole("Synonyms", name)) : ""
            if (name.toLowerCase().indexOf(key) !== -1 || (doSyn && synonym.toLowerCase().indexOf(key) !== -1))
                matches.push({ "index": all[i], "name": name, "synonym": synonym })
        }
        return matches
    }

    function expandAncestors(index) {
        var m = treeItemModel()
        if (!m)
            return
        var p = m.parent(index)
        if (p.valid && getModelValue(p) !== "") {
            expandAncestors(p)
            if (treeView)
                treeView.expand(p)
        }
    }

    function scrollTo(index) {
        var m = treeItemModel()
        if (!m)
            return
        expandAncestors(index)
        var top = index
        var p = m.parent(top)
        while (p.valid && getModelValue(p) !== "") {
            top = p
            p = m.parent(top)
        }
        var row = m.rowInParent(top)
        if (treeView && treeView.__listView)
            treeView.__listView.positionViewAtIndex(row, ListView.Beginning)
    }

    function setCurrentSearchIndex() {
        currentSearchIndex = suggestions.currentIndex
    }

    function searchWhileEditing(text) {
        if (searchField.activeFocus)
            indexList = getMatchesModelTree(text, synonymBox.checked)
    }

    function refresh() {
        indexList = getMatchesModelTree(searchField.text, synonymBox.checked)
    }

    function refillSuggestions() {
        modelSearch.clear()
        for (var i = 0; i < indexList.length; ++i)
            modelSearch.append({ "name": indexList[i].name, "synonym": indexList[i].synonym,
                                 "modelIndex": indexList[i].index })
        suggestions.currentIndex = -1
        suggestionHeight = searchField.text === "" ? 0 : Math.min(indexList.length, 5) * rowHeight
    }

    onIndexListChanged: refillSuggestions()
    onTreeModelChanged: refresh()
    onTreeViewChanged: {
        // The suggestions must cover the view; a negative z would put the view behind its parent.
        if (treeView) {
            if (searchTree.z < 1)
                searchTree.z = 1
            treeView.z = searchTree.z - 1
        }
    }
    Connections {
        target: treeModel ? treeModel : null
        ignoreUnknownSignals: true
        function onModelChanged() { searchTree.refresh() }
    }

    RowLayout {
        id: searchRow
        width: parent.width

        TextField {
            id: searchField
            objectName: "searchField"
            Layout.fillWidth: true
            placeholderText: "Search field"
            onTextChanged: {
                searchTree.searchText = text
                if (!useButtonForSearching) {
                    suggestions.positionViewAtBeginning()
                    searchWhileEditing(text)
                }
            }
            onActiveFocusChanged: {
                suggestions.positionViewAtBeginning()
                currentSearchIndex = 0
            }
            onEditingFinished: {
                navigationRow.forceActiveFocus()
                toCurrent()
            }
            onVisibleChanged: {
                if (!visible)
                    text = ""
            }
            Keys.onDownPressed: {
                suggestions.forceActiveFocus()
                suggestions.currentIndex = 0
            }
            Keys.onUpPressed: {
                suggestions.forceActiveFocus()
                suggestions.currentIndex = suggestions.count - 1
                suggestions.positionViewAtEnd()
            }
            Keys.onReturnPressed: navigationRow.forceActiveFocus()
        }

        Row {
            id: navigationRow
            objectName: "navigationRow"
            visible: displayNavigationArrows
            focus: false
            Keys.onLeftPressed: previous()
            Keys.onRightPressed: next()
            Keys.onPressed: {
                if (event.key === Qt.Key_S) {
                    // Back to the first match.
                    currentSearchIndex = 0
                    event.accepted = true
                }
            }
            Button {
                id: previousButton
                objectName: "previousButton"
                text: "<"
                tooltip: "Goto previous matched item"
                width: 20
                implicitWidth: 20
                onClicked: {
                    navigationRow.forceActiveFocus()
                    previous()
                }
            }
            Button {
                id: nextButton
                objectName: "nextButton"
                text: ">"
                tooltip: "Goto next matched item"
                width: 20
                implicitWidth: 20
                onClicked: {
                    navigationRow.forceActiveFocus()
                    next()
                }
            }
        }

        Button {
            id: searchButton
            text: " Search "
            visible: useButtonForSearching
            onClicked: {
                suggestions.positionViewAtBeginning()
                searchWhileEditing(searchText)
            }
        }

        CheckBox {
            id: synonymBox
            objectName: "synonymBox"
            text: "Synonym"
            checked: true
            onCheckedChanged: refresh()
        }
    }

    Rectangle {
        id: resultsBox
        objectName: "suggestionBox"
        x: searchField.x
        y: searchRow.height
        z: 10
        width: searchField.width
        height: suggestionHeight
        color: "white"
        border.width: 1
        border.color: "darkgray"
        visible: resultsWanted && searchField.text !== ""
                 && (searchField.activeFocus || suggestions.activeFocus || resultsBox.activeFocus
                     || searchRow.activeFocus)

        ListView {
            id: suggestions
            objectName: "suggestionList"
            anchors.fill: parent
            anchors.margins: 1
            clip: true
            currentIndex: -1
            model: ListModel {
                id: modelSearch
                objectName: "modelSearch"
                dynamicRoles: true
            }
            delegate: Rectangle {
                width: suggestions.width
                height: searchTree.rowHeight
                color: ListView.isCurrentItem && suggestions.activeFocus ? "steelblue" : "transparent"
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    Text {
                        text: name
                    }
                    Text {
                        text: synonym
                        font.italic: true
                        visible: synonymBox.checked
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        suggestions.forceActiveFocus()
                        suggestions.currentIndex = index
                        setCurrentSearchIndex()
                    }
                }
            }
            Keys.onDownPressed: {
                if (currentIndex < count - 1) {
                    currentIndex = currentIndex + 1
                    setCurrentSearchIndex()
                } else {
                    searchField.forceActiveFocus()
                    currentSearchIndex = 0
                }
            }
            Keys.onUpPressed: {
                if (currentIndex > 0) {
                    currentIndex = currentIndex - 1
                    setCurrentSearchIndex()
                } else {
                    searchField.forceActiveFocus()
                    currentSearchIndex = 0
                }
            }
            Keys.onLeftPressed: {
                searchField.forceActiveFocus()
                currentSearchIndex = 0
            }
            Keys.onRightPressed: {
                searchField.forceActiveFocus()
                currentSearchIndex = 0
            }
            Keys.onReturnPressed: {
                var row = currentIndex
                searchField.forceActiveFocus()
                if (row >= 0 && row < modelSearch.count)
                    searchField.text = modelSearch.get(row).name
            }
        }
    }

    Component.onCompleted: searchField.forceActiveFocus()
}
