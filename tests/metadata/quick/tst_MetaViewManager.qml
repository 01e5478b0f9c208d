import QtQuick 2.15
import QtTest 1.15

// The viewer's lists and switches on the sample project, as the front end calls them.
TestCase {
    name: "MetaViewManager"

    function sorted(list) {
        var copy = list.slice()
        copy.sort()
        return copy
    }

    function framePart(id) { return "frame_" + id + "_XShaft" }

    function test_lists_are_name_ordered_and_parallel() {
        var lists = [metaManager.getEntityList(), metaManager.getLandmarkList(), metaManager.getJointList(),
                     metaManager.getGenericMetadataList(), metaManager.getControlPointList()]
        for (var i = 0; i < lists.length; ++i) {
            verify(lists[i].length > 0, "list " + i)
            compare(lists[i], sorted(lists[i]), "list " + i)
        }
        var joints = lists[2]
        compare(metaManager.getJointEntity1List().length, joints.length)
        compare(metaManager.getJointEntity2List().length, joints.length)
        compare(metaManager.getJointEntity1FrameList().length, joints.length)
        compare(metaManager.getJointEntity2FrameList().length, joints.length)
        var k = joints.indexOf("Left_knee_joint")
        verify(k >= 0)
        compare(metaManager.getJointEntity1List()[k], "Left_femur")
        compare(metaManager.getJointEntity2List()[k], "Left_tibia")
        verify(/^[1-9][0-9]*$/.test(metaManager.getJointEntity1FrameList()[k]))

        compare(metaManager.getLandmarkTypeList().length, lists[1].length)
        var l = lists[1].indexOf("Head_center_of_left_femur")
        compare(metaManager.getLandmarkTypeList()[l], "SPHERE")
        compare(metaManager.getTypeOfLandmark("Head_center_of_left_femur"), "SPHERE")
        compare(metaManager.getTypeOfLandmark("LASIS"), "POINT")
        compare(metaManager.getTypeOfLandmark("Center_Sacral_Plate"), "BARYCENTER")
        compare(metaManager.getTypeOfLandmark("lasis"), "")

        compare(metaManager.getControlPointList(), ["Skin_source", "Skin_target"])
        compare(metaManager.getControlPointRoleList(), ["SOURCE", "TARGET"])
        var counts = metaManager.getControlPointNumberList()
        verify(counts[0] > 0)
        compare(counts[1], counts[0])

        var frames = metaManager.getFrameList()
        verify(frames.length > 1)
        compare(frames[0], Number(metaManager.getJointEntity1FrameList()[joints.indexOf("Atlanto_occipital_joint")]))
    }

    function test_targets_in_kind_order() {
        compare(metaManager.getTargetList(), ["Waist_circumference", "Trunk_length", "Fixed_pelvis", "RASIS",
                                              "Left_knee_flexion", "Skin_thickness"])
        compare(metaManager.getTargetTypeList(), ["AnthropometricDimension", "AnthropometricDimension", "FixedBone",
                                                  "Landmark", "Joint", "ScalingParameter"])
    }

    function test_ontology_queries() {
        var entities = metaManager.getOntobaseEntityList()
        verify(entities.indexOf("Left_femur") >= 0)
        verify(metaManager.getOntobaseLandmarksList().length > 0)
        verify(metaManager.getOntobaseJointList().indexOf("Left_knee_joint") >= 0)
        // An unknown name is the common case: no exception, the fallback text.
        compare(metaManager.getOntobaseDescription("No_such_entity"), "Description not available")
        compare(metaManager.getOntobaseDescription(""), "Description not available")
        verify(metaManager.getOntobaseDescription("Left_femur").length > 0)
    }

    function test_selected_nodes_follow_each_actors_own_points() {
        var entity = "Left_femur"
        var n = host.pointCount(entity)
        verify(n > 10)
        host.selectPoints(entity, [3, n - 1])
        // The landmark positions have points of their own and no node behind them.
        host.selectPoints("full_mesh_landmark_positions", [0, 1])
        var expected = host.nodeCoordinates(host.meshNodeId(3)).concat(host.nodeCoordinates(host.meshNodeId(n - 1)))
        compare(metaManager.getCoordinatesOfSelectedNode(), expected)
        host.selectPoints(entity, [])
        host.selectPoints("full_mesh_landmark_positions", [])
        compare(metaManager.getCoordinatesOfSelectedNode(), [])
    }

    function test_entity_and_generic_metadata_toggles() {
        var entity = metaManager.getEntityList()[0]
        compare(host.actorMode(entity), 2)
        metaManager.entityDisplay(false, entity)
        verify(!host.actorVisible(entity))
        metaManager.entityDisplay(true, entity)
        verify(host.actorVisible(entity))

        var generic = metaManager.getGenericMetadataList()[0]
        compare(host.actorMode(generic), 8)
        host.setDisplayMode(2)
        metaManager.genericMetadataDisplay(false, generic)
        verify(!host.actorVisible(generic))
        verify((host.displayMode() & 8) !== 0, "hiding switches the generic metadata on")
        metaManager.genericMetadataDisplay(true, generic)
        verify(host.actorVisible(generic))
        metaManager.setDisplayModeActive(8, false)
        compare(host.displayMode() & 8, 0)
    }

    function test_landmark_toggles() {
        compare(host.actorMode("full_mesh_landmark_points"), 4)
        metaManager.setDisplayModeActive(4)
        metaManager.landmarkDisplay(true, "all", true)
        verify(host.actorVisible("full_mesh_landmark_points"))
        verify(!host.actorVisible("full_mesh_landmark_positions"))
        var names = metaManager.getLandmarkList()
        for (var i = 0; i < names.length; ++i)
            verify(host.landmarkState(names[i])[0], names[i])
        metaManager.landmarkDisplay(false, "all", true)
        verify(!host.landmarkState("LASIS")[0])

        metaManager.landmarkDisplay(false, "all", false)
        metaManager.landmarkDisplay(true, "LASIS", false)
        verify(host.actorVisible("full_mesh_landmark_positions"))
        compare(host.landmarkState("LASIS")[1], true)
        compare(host.landmarkState("RASIS")[1], false)

        metaManager.landmarkDisplayList(["RASIS", "Nowhere", "LASIS"], [true, true, false], false)
        compare(host.landmarkState("RASIS")[1], true)
        compare(host.landmarkState("LASIS")[1], false)
        // A visibility list shorter than the names is refused.
        metaManager.landmarkDisplayList(["RASIS", "LASIS"], [false], false)
        compare(host.landmarkState("RASIS")[1], true)
    }

    function test_frames_and_joints() {
        var frames = metaManager.getFrameList()
        var last = frames[frames.length - 1]
        metaManager.setDisplayModeActive(64)
        verify((host.displayMode() & 64) !== 0)

        metaManager.frameDisplay(true, last)
        verify(host.hasActor(framePart(last)), "the last frame is shown")
        compare(host.actorMode(framePart(last)), 64)
        metaManager.frameDisplay(false, last)
        verify(!host.actorVisible(framePart(last)))

        // Lists: the last frame too, an unknown id skipped, unsorted order fine.
        metaManager.frameDisplayList([last, 99999, frames[0]], [true, true, true])
        verify(host.actorVisible(framePart(last)))
        verify(host.actorVisible(framePart(frames[0])))
        verify(!host.hasActor(framePart(99999)))
        metaManager.frameDisplayList([last, frames[0]], [false])   // too short: refused
        verify(host.actorVisible(framePart(last)))
        metaManager.frameDisplayList([last, frames[0]], [false, false, true])   // longer: fine
        verify(!host.actorVisible(framePart(last)))
        verify(!host.actorVisible(framePart(frames[0])))

        var joints = metaManager.getJointList()
        var k = joints.indexOf("Left_knee_joint")
        var f1 = metaManager.getJointEntity1FrameList()[k]
        var f2 = metaManager.getJointEntity2FrameList()[k]
        metaManager.jointDisplay(true, "Left_knee_joint")
        verify(host.actorVisible(framePart(f1)))
        verify(host.actorVisible(framePart(f2)))
        metaManager.jointDisplayList(["Left_knee_joint"], [false])
        verify(!host.actorVisible(framePart(f1)))
        verify(!host.actorVisible(framePart(f2)))

        metaManager.displayOriginAxis(true)
        verify(host.hasActor("Origin_Axis_XShaft"))
        metaManager.displayOriginAxis(false)
        verify(!host.hasActor("Origin_Axis_XShaft"))
    }

    function test_control_points_and_targets() {
        host.setDisplayMode(2)
        metaManager.controlPointDisplayList(["Skin_source"], [true])
        verify((host.displayMode() & 32) !== 0)
        var shown = 0
        for (var id = 1; id < 100000 && shown < 1; ++id)
            if (host.hasActor("CP#Skin_source" + id))
                shown = id
        verify(shown > 0)
        var name = "CP#Skin_source" + shown
        compare(host.actorMode(name), 32)
        compare(host.actorColor(name).slice(0, 3), [1, 0, 0])
        metaManager.controlPointDisplayList(["Skin_source"], [false])
        verify(!host.actorVisible(name))
        metaManager.controlPointDisplayList(["Skin_source"], [true])
        verify(host.actorVisible(name))

        // Reversed sense: false shows the marker, true hides it; only landmark targets have one.
        metaManager.targetDisplay(false, "RASIS", "Joint")
        verify(!host.hasActor("T_RASIS"))
        metaManager.targetDisplay(false, "RASIS", "Landmark")
        verify(host.actorVisible("T_RASIS"))
        compare(host.actorMode("T_RASIS"), 32)
        compare(host.actorColor("T_RASIS").slice(0, 3), [1, 1, 1])
        metaManager.targetDisplay(true, "RASIS", "Landmark")
        verify(!host.actorVisible("T_RASIS"))
        metaManager.targetDisplayList(["RASIS"], [false], ["Landmark"])
        verify(host.actorVisible("T_RASIS"))
        metaManager.targetDisplayList(["RASIS"], [true], [])   // types too short: refused
        verify(host.actorVisible("T_RASIS"))
    }

    function test_colours() {
        var entity = "Skull"
        var before = host.actorColor(entity)
        var cases = [
            {color: "#FF8000", alpha: undefined, expected: [1, 128 / 255, 0, 0.8]},
            {color: "0080ff", alpha: 0.5, expected: [0, 128 / 255, 1, 0.5]},
            {color: "#ff8000", alpha: 1, expected: [1, 128 / 255, 0, 1]},
            {color: "#fff", alpha: 0.3, expected: [1, 128 / 255, 0, 1]},
            {color: "#gg0000", alpha: 0.3, expected: [1, 128 / 255, 0, 1]},
            {color: "", alpha: 0.3, expected: [1, 128 / 255, 0, 1]},
        ]
        for (var i = 0; i < cases.length; ++i) {
            var c = cases[i]
            if (c.alpha === undefined)
                metaManager.changeColor(c.color, entity)
            else
                metaManager.changeColor(c.color, entity, c.alpha)
            var got = host.actorColor(entity)
            for (var j = 0; j < 4; ++j)
                fuzzyCompare(got[j], c.expected[j], 1e-6, c.color + " component " + j)
        }
        metaManager.changeColor("#FF8000", "no such actor")
        metaManager.changeRadius(entity, 2.0)
        compare(metaManager.getIsModelChanged(), false)
        metaManager.setIsModelChanged(true)
        compare(metaManager.getIsModelChanged(), true)
        metaManager.setIsModelChanged(false)
    }
}
