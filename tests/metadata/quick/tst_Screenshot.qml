import QtQuick 2.15
import QtTest 1.15

// The picture of the viewer's work: bones recoloured, landmarks and joint frames shown.
TestCase {
    name: "Screenshot"

    function test_entities_landmarks_and_frames() {
        metaManager.setDisplayModeActive(2 | 4 | 64)
        metaManager.setDisplayModeActive(1 | 8 | 32, false)
        var entities = metaManager.getEntityList()
        var palette = ["#e6194b", "#3cb44b", "#ffe119", "#4363d8", "#f58231", "#911eb4", "#46f0f0", "#f032e6"]
        // Skin and flesh hidden: the bones carry the landmarks and the joint frames.
        for (var i = 0; i < entities.length; ++i) {
            metaManager.changeColor(palette[i % palette.length], entities[i], 1.0)
            if (/^(Skin|Flesh)_/.test(entities[i]))
                metaManager.entityDisplay(false, entities[i])
        }
        metaManager.landmarkDisplay(true, "all", false)
        var frames = metaManager.getFrameList()
        var ids = [], visible = []
        for (i = 0; i < frames.length; ++i) {
            ids.push(frames[i])
            visible.push(true)
        }
        metaManager.frameDisplayList(ids, visible)
        metaManager.displayOriginAxis(true)
        verify(host.actorVisible("frame_" + ids[0] + "_XShaft"))
        verify(host.actorVisible("frame_" + ids[ids.length - 1] + "_XShaft"))
        verify(host.screenshot() > 200, "the model is drawn")
    }
}
