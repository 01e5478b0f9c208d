import QtQuick 2.3
import QtQuick.Controls 1.2
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import QtQml.Models 2.2

// A text field keeping the matches of its text in refModel, which must offer getMatches(text).
TextField {
    id: searchComponent
    objectName: "searchComponent"

    property var refModel
    property string defaultText: "Search ..."
    property var indexList: []
    property int currentIndex: 0

    placeholderText: defaultText
    style: TextFieldStyle {
        textColor: "black"
        background: Rectangle {
            color: "white"
            radius: 2
        }
    }

    function refill() {
        indexList = refModel ? refModel.getMatches(text) : []
    }

    function matchIndex(index) {
        for (var i = 0; i < indexList.length; ++i)
            if (indexList[i].index === index)
                return true
        return false
    }

    function current() {
        if (currentIndex >= 0 && currentIndex < indexList.length)
            return indexList[currentIndex]
        console.log("IndexList access out of bounds !")
        return 0
    }

    function next() {
        if (indexList.length > 0)
            currentIndex = currentIndex + 1 >= indexList.length ? 0 : currentIndex + 1
        return current()
    }

    function previous() {
        if (indexList.length > 0)
            currentIndex = currentIndex - 1 < 0 ? indexList.length - 1 : currentIndex - 1
        return current()
    }

    onRefModelChanged: {
        indexList = []
        refill()
    }
    onTextChanged: {
        if (activeFocus)
            refill()
    }
    onActiveFocusChanged: {
        currentIndex = 0
        if (activeFocus)
            refill()
    }
    Component.onCompleted: cursorPosition = 4
}
