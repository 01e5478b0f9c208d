import QtQuick 2.15
import QtTest 1.15

// The metadata editor on the sample project, driven as the front end drives it: records made from
// picked nodes and selected elements, updated and removed, the 3D view kept in step, and the model
// written and read back. Every test leaves the metadata as it found it.
TestCase {
    name: "MetaEditor"

    function contains(list, item) { return list.indexOf(item) >= 0 }

    function pickNodes(actor, indices) {
        host.selectPoints(actor, indices)
        var out = []
        for (var i = 0; i < indices.length; ++i)
            out.push(host.meshNodeId(indices[i]))
        return out
    }

    function test_landmark_from_a_picked_node() {
        var positions = host.pointCount("full_mesh_landmark_positions")
        var node = pickNodes("Left_femur", [3])
        // Points without nodes behind them (the landmark positions) add no node.
        host.selectPoints("full_mesh_landmark_positions", [0, 1])
        host.countMetadataSignals()
        metaEditor.getSelectedNodeIDs("Picked_landmark", "Point")
        host.settle()
        compare(host.landmarkRecord("Picked_landmark"), {"type": 0, "nodes": node})
        compare(metaManager.getTypeOfLandmark("Picked_landmark"), "POINT")
        verify(host.metadataSignalCount() > 0)
        compare(host.pointCount("full_mesh_landmark_positions"), positions + 1)
        verify((host.displayMode() & 4) !== 0)

        // A sphere needs five nodes: four are refused and change nothing.
        pickNodes("Left_femur", [3, 4, 5, 6])
        metaEditor.getSelectedNodeIDs("Picked_landmark", "sphere", 0, 1)
        compare(host.landmarkRecord("Picked_landmark").nodes, node)
        var five = pickNodes("Left_femur", [3, 4, 5, 6, 7])
        metaEditor.getSelectedNodeIDs("Picked_landmark", "sphere", 0, 1)
        compare(host.landmarkRecord("Picked_landmark"), {"type": 1, "nodes": five})
        // A taken name is refused without a signal.
        pickNodes("Left_femur", [9])
        host.countMetadataSignals()
        metaEditor.getSelectedNodeIDs("Picked_landmark", "BARYCENTER")
        compare(host.landmarkRecord("Picked_landmark").type, 1)
        compare(host.metadataSignalCount(), 0)
        // The background form: a context task that announces the metadata change.
        pickNodes("Left_femur", [10])
        metaEditor.getSelectedNodeIDsBusyIndicator("Busy_landmark", "POINT")
        // On a loaded machine the task can start after the first quiet spell: settle until its record is
        // there (reading the metadata only while no task runs).
        host.settle()
        for (var tries = 0; tries < 30 && host.landmarkRecord("Busy_landmark").nodes === undefined; ++tries)
            host.settle()
        compare(host.landmarkRecord("Busy_landmark").nodes, [host.meshNodeId(10)])
        metaEditor.removeLandmark("Busy_landmark")
        host.settle()
        // Create 2 collects nothing.
        pickNodes("Left_femur", [9])
        metaEditor.getSelectedNodeIDs("Not_made", "POINT", 2)
        compare(host.landmarkRecord("Not_made"), {})
        host.selectPoints("Left_femur", [])

        metaEditor.removeLandmark("Picked_landmark")
        host.settle()
        verify(!contains(metaManager.getLandmarkList(), "Picked_landmark"))
        compare(host.pointCount("full_mesh_landmark_positions"), positions)
    }

    function test_entity_and_generic_metadata_from_selected_elements() {
        var tibia = "Left_tibia", skin = "Skin_of_left_lower_limb"
        host.selectCells(tibia, [0, 1, 2])
        metaEditor.getSelectedElementIDs("Tibia_part")
        var made = host.elementSet("Tibia_part", false)
        compare(made.e3, [host.cellEid(tibia, 0), host.cellEid(tibia, 1), host.cellEid(tibia, 2)])
        compare(made.e1, [])
        compare(made.e2, [])
        compare(made.g3.length, 1)
        verify(contains(metaManager.getEntityList(), "Tibia_part"))
        compare(host.actorMode("Tibia_part"), 2)
        var colour = host.actorColor("Tibia_part")
        for (var c = 0; c < 3; ++c)
            verify(colour[c] >= 0.4 && colour[c] <= 1.0, "colour " + c)
        compare(colour[3], 0.8)

        // A whole selected entity, sorted, then the selected cells after it; its own 3D group is
        // replaced, the other dimensions stay.
        host.selectCells(tibia, [0])
        host.setActorSelected("Left_fibula", true)
        metaEditor.getSelectedElementIDs("Tibia_part", 0, 1)
        var fibula = host.elementSet("Left_fibula", false).e3.slice().sort(function (a, b) { return a - b })
        var updated = host.elementSet("Tibia_part", false)
        compare(updated.e3, fibula.concat([host.cellEid(tibia, 0)]))
        verify(updated.g3[0] !== made.g3[0])
        host.setActorSelected("Left_fibula", false)
        host.selectCells(tibia, [])
        host.selectCells(skin, [0, 1])
        metaEditor.getSelectedElementIDs("Tibia_part", 0, 1)
        updated = host.elementSet("Tibia_part", false)
        compare(updated.e2, [host.cellEid(skin, 0), host.cellEid(skin, 1)])
        compare(updated.e3, fibula.concat([host.cellEid(tibia, 0)]))
        verify(host.hasActor("Tibia_part"))

        // Any other create value makes a generic metadata, shown in its own mode.
        metaEditor.getSelectedElementIDs("Skin_patch", 1)
        compare(host.elementSet("Skin_patch", true).e2, [host.cellEid(skin, 0), host.cellEid(skin, 1)])
        compare(host.actorMode("Skin_patch"), 8)
        verify(contains(metaManager.getGenericMetadataList(), "Skin_patch"))
        host.selectCells(skin, [])

        // Nothing selected: nothing made.
        metaEditor.getSelectedElementIDs("Nothing_selected")
        compare(host.elementSet("Nothing_selected", false), {})

        // The background form runs as a context task.
        host.selectCells(tibia, [5])
        metaEditor.getSelectedElementIDsBusyIndicator("Busy_part")
        host.settle()
        for (var tries = 0; tries < 30 && host.elementSet("Busy_part", false).e3 === undefined; ++tries)
            host.settle()
        compare(host.elementSet("Busy_part", false).e3, [host.cellEid(tibia, 5)])
        host.selectCells(tibia, [])

        metaEditor.removeEntity("Tibia_part")
        metaEditor.removeEntity("Busy_part")
        metaEditor.removeGenericMetadata("Skin_patch")
        verify(!host.hasActor("Tibia_part"))
        verify(!host.hasActor("Busy_part"))
        verify(!host.hasActor("Skin_patch"))
        verify(!contains(metaManager.getEntityList(), "Tibia_part"))
        verify(!contains(metaManager.getGenericMetadataList(), "Skin_patch"))
    }

    function test_control_point_sets_named_alike_are_removed_alone() {
        var armNodes = pickNodes("Left_femur", [1, 2])
        metaEditor.getSelectedNodeIDs("arm", "source", 1)
        var arm1Nodes = pickNodes("Left_femur", [5])
        metaEditor.getSelectedNodeIDs("arm1", "TARGET", 1)
        compare(host.controlPointRecord("arm"), {"role": 0, "nodes": armNodes})
        compare(host.controlPointRecord("arm1"), {"role": 1, "nodes": arm1Nodes})
        var armActors = armNodes.map(function (n) { return "CP#arm" + n })
        var arm1Actors = arm1Nodes.map(function (n) { return "CP#arm1" + n })
        verify(!contains(armActors, arm1Actors[0]), "the fixture's marker names differ")

        metaManager.controlPointDisplayList(["arm", "arm1"], [true, true])
        for (var i = 0; i < armActors.length; ++i)
            verify(host.hasActor(armActors[i]), armActors[i])
        verify(host.hasActor(arm1Actors[0]))
        // The name query is a plain substring test: "arm" also finds arm1's marker.
        compare(host.controlPointActorNames("arm").length, 3)
        compare(host.controlPointActorNames("arm1"), arm1Actors)

        // Updating appends nodes and keeps the role.
        var more = pickNodes("Left_femur", [7])
        metaEditor.getSelectedNodeIDs("arm", "none", 1, 1)
        compare(host.controlPointRecord("arm"), {"role": 0, "nodes": armNodes.concat(more)})
        // A taken name is refused without a signal.
        pickNodes("Left_femur", [8])
        host.countMetadataSignals()
        metaEditor.getSelectedNodeIDs("arm1", "source", 1)
        compare(host.controlPointRecord("arm1"), {"role": 1, "nodes": arm1Nodes})
        compare(host.metadataSignalCount(), 0)
        host.selectPoints("Left_femur", [])

        metaManager.controlPointDisplayList(["arm", "arm1"], [true, true])
        // Kept across the editor's clearing of non-persistent actors, arm1's marker shows that
        // removing arm's markers leaves those of a set whose name begins alike.
        host.addPersistentMarker(arm1Actors[0])
        metaEditor.removeControlPoint("arm")
        verify(host.hasActor(arm1Actors[0]))
        compare(metaManager.getControlPointList(), ["Skin_source", "Skin_target", "arm1"])
        compare(host.controlPointRecord("arm1"), {"role": 1, "nodes": arm1Nodes})
        for (i = 0; i < armActors.length; ++i)
            verify(!host.hasActor(armActors[i]), armActors[i])
        metaManager.controlPointDisplayList(["arm", "arm1"], [true, true])
        verify(host.hasActor(arm1Actors[0]))
        verify(!host.hasActor(armActors[0]))

        metaEditor.removeControlPoint("arm1")
        compare(metaManager.getControlPointList(), ["Skin_source", "Skin_target"])
        verify(!host.hasActor(arm1Actors[0]))
    }

    function test_joint_between_two_entities() {
        host.countMetadataSignals()
        metaEditor.addJoint("Test_joint", "hard", "Left_femur", 3, "Left_tibia", 4)
        compare(host.jointInfo("Test_joint"),
                {"kind": 1, "entity1": "Left_femur", "entity2": "Left_tibia", "frame1": 3, "frame2": 4})
        compare(host.metadataSignalCount(), 1)
        verify((host.displayMode() & 64) !== 0)
        metaEditor.addJoint("Test_joint", "HARD", "Left_hip_bone", 5, "Left_femur", 6, 1)
        compare(host.jointInfo("Test_joint"),
                {"kind": 0, "entity1": "Left_hip_bone", "entity2": "Left_femur", "frame1": 5, "frame2": 6})
        metaEditor.addJoint("Test_joint", "SOFT", "A", 1, "B", 2)
        compare(host.jointInfo("Test_joint").kind, 0)
        // Updating a name without a record makes nothing.
        metaEditor.addJoint("No_joint", "HARD", "A", 1, "B", 2, 1)
        compare(host.jointInfo("No_joint"), {})
        var k = metaManager.getJointList().indexOf("Test_joint")
        compare(metaManager.getJointEntity1List()[k], "Left_hip_bone")
        metaEditor.removeJoint("Test_joint")
        verify(!contains(metaManager.getJointList(), "Test_joint"))
    }

    function test_model_written_and_read_back_holds_exactly_the_changes() {
        var tibia = "Left_tibia"
        var clean = host.savedDifference()
        verify(clean.same)
        compare(clean.added, [])
        compare(clean.removed, [])
        compare(clean.changed, [])

        host.addLandmark("Saved_landmark", "point", [host.meshNodeId(11)], 0)
        host.addEntity("Saved_entity", [], [], [host.cellEid(tibia, 3), host.cellEid(tibia, 4)], 0)
        host.addControlPoint("Saved_points", "target", [host.meshNodeId(12), host.meshNodeId(13)], 0)
        metaEditor.addJoint("Saved_joint", "HARD", "Left_femur", 1, "Left_tibia", 2)
        host.selectCells(tibia, [6])
        metaEditor.getSelectedElementIDs("Saved_generic", 1)
        host.selectCells(tibia, [])
        host.settle()
        var edited = host.savedDifference()
        verify(edited.same, "the file holds the model in memory")
        compare(edited.added.sort(), ["ControlPoint:Saved_points", "Entity:Saved_entity",
                                      "GenericMetadata:Saved_generic", "Joint:Saved_joint",
                                      "Landmark:Saved_landmark"])
        compare(edited.removed, [])
        compare(edited.changed, [])
        compare(edited.elements3D["Saved_entity"], [host.cellEid(tibia, 3), host.cellEid(tibia, 4)])

        metaEditor.removeLandmark("Saved_landmark")
        metaEditor.removeEntity("Saved_entity")
        metaEditor.removeControlPoint("Saved_points")
        metaEditor.removeJoint("Saved_joint")
        metaEditor.removeGenericMetadata("Saved_generic")
        host.settle()
        var undone = host.savedDifference()
        verify(undone.same)
        compare(undone.added, [])
        compare(undone.changed, [])
    }

    function test_view_switches() {
        var mode = host.displayMode()
        var cases = [[0, 1], [1, 2], [2, 4], [3, 2147483647], [5, 8], [4, 0], [9, 0]]
        for (var i = 0; i < cases.length; ++i) {
            metaEditor.modelDisplay(cases[i][0])
            compare(host.displayMode(), cases[i][1], "type " + cases[i][0])
        }
        metaEditor.FramesActive(true)
        compare(host.displayMode(), 64)
        metaEditor.FramesActive(false)
        compare(host.displayMode(), 0)
        host.setDisplayMode(mode)

        // Selecting an entity actor selects its cells and leaves no actor selected.
        metaEditor.selectActor(true, "Left_fibula")
        compare(host.selectedActors(), [])
        metaEditor.selectActor(true, "No_such_actor")
        compare(host.selectedActors(), [])
        // Removing what does not exist fails nowhere.
        metaEditor.removeEntity("No_such_entity")
        metaEditor.removeControlPoint("No_such_set")
    }
}
