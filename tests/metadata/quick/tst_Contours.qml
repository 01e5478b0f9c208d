import QtQuick 2.15
import QtTest 1.15

// Body-region contours and the contour-centreline editor on the sample project: the sample contour
// file, small fixture files for ordering and failures, and the sample centreline definitions.
TestCase {
    name: "Contours"

    function contourActors(region) { return host.actorNames("contour_BR_" + region + "_contourNo_") }

    function totalContourActors() { return host.actorNames("contour_BR_").length }

    function sampleUrl() { return "file://" + host.sharePath("contours/sample_contours.txt") }

    // Region 3: keys 7, 2, 5 (the one with key 5 without nodes); region 0: one triangle.
    function fixture() {
        return host.writeFile("fixture_contours.txt",
                              "contours 1\n" +
                              "node 1 0 0 1000\nnode 2 100 0 1000\nnode 3 100 100 1000\nnode 4 0 100 1000\n" +
                              "node 5 0 0 1200\nnode 6 50 0 1200\nnode 7 50 50 1200\n" +
                              "contour 11 3 7 1 2 3 4\n" +
                              "contour 12 3 2 5 6 7\n" +
                              "contour 13 3 5\n" +
                              "contour 14 0 0 7 6 5\n")
    }

    function test_sample_contours_one_region_list_a_region() {
        metaManager.openContour(sampleUrl())
        compare(host.contourRegionLists(), 34)
        var drawn = 0
        for (var r = 0; r < 34; ++r) {
            compare(contourActors(r).length, host.contourCount(r), "region " + r)
            drawn += host.contourCount(r)
        }
        compare(drawn, 31)
        compare(host.contourMapSize(), 31)
        // A ring is closed: one point more than its nodes, the last on the first.
        var ring = host.actorPoints("contour_BR_2_contourNo_0")
        var nodes = metaManager.getContourList(2, 1).length
        verify(nodes > 8)
        compare(host.actorPoints("contour_BR_2_contourNo_1").length, 3 * (nodes + 1))
        compare(ring.slice(ring.length - 3), ring.slice(0, 3))
        compare(host.actorMode("contour_BR_2_contourNo_0"), 2)
        // The same file again: still one list a region, the same actors.
        metaManager.openContour(sampleUrl())
        compare(host.contourRegionLists(), 34)
        compare(totalContourActors(), 31)
    }

    function test_ordering_display_and_markers() {
        metaManager.openContour(sampleUrl())
        metaManager.openContour(fixture())
        compare(host.contourRegionLists(), 34)
        // The sample's rings left with their table.
        compare(totalContourActors(), 3)
        compare(contourActors(3), ["contour_BR_3_contourNo_0", "contour_BR_3_contourNo_2"])
        compare(host.actorPoints("contour_BR_3_contourNo_0").length, 3 * 4)
        compare(host.actorPoints("contour_BR_3_contourNo_2").length, 3 * 5)
        compare(metaManager.getContourList(3, 0), [12, 13, 11])
        compare(metaManager.getContourList(3), [12, 13, 11])
        compare(metaManager.getContourList(3, 1), [])
        compare(metaManager.getContourList(3, 2), [0, 1, 2, 3])
        compare(metaManager.getContourList(0), [14])

        host.setDisplayMode(2 | 32)
        metaManager.contourDisplay(false, 3, 1)
        verify(host.actorVisible("contour_BR_3_contourNo_0"))
        verify(!host.actorVisible("contour_BR_3_contourNo_2"))
        metaManager.contourBodyRegionDisplay(false, 3)
        verify(!host.actorVisible("contour_BR_3_contourNo_0"))
        metaManager.contourBodyRegionDisplay(true, 3)
        verify(host.actorVisible("contour_BR_3_contourNo_0"))
        verify(host.actorVisible("contour_BR_3_contourNo_2"))

        // Reversed sense: false marks the node, true removes the mark.
        var marker = "contour_point_50_0_1200"
        metaManager.contourPointDisplay(false, 3, 0, 1)
        verify(host.hasActor(marker))
        compare(host.actorMode(marker), 32)
        compare(host.actorColor(marker), [1, 0, 0, 1])
        metaManager.contourPointDisplay(true, 3, 0, 1)
        verify(!host.hasActor(marker))
        metaManager.contourPointDisplay(true, 3, 0, 1)
        verify(!host.hasActor(marker))

        // What does not exist changes nothing and throws nothing.
        metaManager.contourDisplay(false, 3, 2)
        metaManager.contourDisplay(false, 99, 0)
        metaManager.contourDisplay(false, -1, 0)
        metaManager.contourBodyRegionDisplay(false, 34)
        metaManager.contourPointDisplay(false, 3, 1, 0)
        metaManager.contourPointDisplay(false, 3, 0, 99)
        metaManager.contourPointDisplay(false, 40, 0, 0)
        compare(metaManager.getContourList(3, 9), [])
        compare(metaManager.getContourList(-2, 0), [])
        compare(host.actorNames("contour_point_"), [])
        verify(host.actorVisible("contour_BR_3_contourNo_2"))
    }

    function test_refused_file_changes_nothing() {
        metaManager.openContour(fixture())
        var before = host.actorNames("contour_BR_")
        metaManager.openContour(host.writeFile("bad_contours.txt", "contours 1\ncontour 1 40 0\n"))
        metaManager.openContour(Qt.resolvedUrl("file:///no/such/contours.txt"))
        compare(host.actorNames("contour_BR_"), before)
        compare(host.contourMapSize(), 4)
        compare(metaManager.getContourList(3), [12, 13, 11])
    }

    function test_centreline_tree() {
        compare(host.loadContourCL(host.writeFile("empty_cl.txt", "# none\n").toString().replace("file://", "")), "")
        compare(metaManager.ui_getContourCLTree(), {})
        compare(host.loadContourCL(host.sharePath("contours/sample_contourcl.txt")), "")
        var tree = metaManager.ui_getContourCLTree()
        compare(tree["Root"], "Pelvis")
        compare(tree["Pelvis"], ["Lumbar", "Left_hip", "Right_hip"])
        compare(tree["Lumbar"], ["Thorax"])
        compare(tree["Thorax"], ["Neck", "Left_shoulder", "Right_shoulder"])
        compare(tree["Left_knee"], ["Left_leg"])
        compare(tree["Right_thigh"], [])
        compare(tree["Right_arm"], [])
        compare(Object.keys(tree).length, 1 + 8 + 7)

        // Only the landmarks the model lacks, with the records that name them.
        var undefinedElements = metaManager.ui_getUndefinedContourCLElements()
        compare(Object.keys(undefinedElements).sort(), ["Navel", "Vertex_of_head"])
        compare(undefinedElements["Navel"], ["region Thorax control point Landmark"])

        verify(metaManager.ui_getOntobaseLandmarks().length > 0)
        compare(metaManager.ui_getLandmarkDescriptionFromOntobase("No_such_landmark"), "")
        compare(metaManager.ui_getBRDescription("Thorax"), "Thorax up to the base of the neck")
        compare(metaManager.ui_getSkingm("Head"), "Skin_of_head")
        metaManager.ui_setSkingm("Head", "Skin_of_neck")
        compare(host.regionRecord("Head").skin, "Skin_of_neck")
    }

    function test_centreline_branch_edits_change_the_records() {
        compare(host.loadContourCL(host.sharePath("contours/sample_contourcl.txt")), "")
        var t1 = "Center_upper_plate_of_T1", c7 = "Center_upper_plate_of_C7", c1 = "Center_upper_plate_of_C1"
        var c4 = "Center_upper_plate_of_C4"
        host.setSplineDescriptions("Neck", ["d0", "d1", "d2", "d3"])
        compare(metaManager.ui_getSplineInfo("Neck"), [t1, c7, c1])
        // A free neighbour takes part in the move: a gap opens.
        metaManager.ui_moveDownSplineLandmark("Neck", c7)
        compare(host.jointRecord("Neck").spline, [t1, "", c7, c1])
        compare(host.jointRecord("Neck").splineDescriptions, ["d0", "d2", "d1", "d3"])
        metaManager.ui_addSplineInfo("Neck", c4)
        compare(host.jointRecord("Neck").spline, [t1, c4, c7, c1])
        metaManager.ui_addSplineInfo("Neck", "Full")
        compare(host.jointRecord("Neck").spline, [t1, c4, c7, c1])
        metaManager.ui_removeSplineInfo("Neck", c7)
        compare(host.jointRecord("Neck").spline, [t1, c4, "", c1])
        compare(metaManager.ui_getSplineDesc("Neck"), ["d0", "d2", "", "d3"])
        compare(metaManager.ui_getSplineInfo("Neck"), [t1, c4, c1])
        metaManager.ui_moveUpSplineLandmark("Neck", c1)
        compare(host.jointRecord("Neck").spline, [t1, c4, c1, ""])

        // Control-point landmarks move and leave with their descriptions.
        metaManager.ui_addCtrlPtLandmark("Pelvis", "Extra", "an extra point")
        compare(metaManager.ui_getCtrlPtLandmarks("Pelvis"), ["LASIS", "RASIS", "Center_Sacral_Plate", "Extra"])
        compare(metaManager.ui_getCplLandmarksDesc("Pelvis"), ["", "", "", "an extra point"])
        metaManager.ui_moveUpCtrlLandmark("Pelvis", "LASIS")
        metaManager.ui_moveDownCtrlLandmark("Pelvis", "Extra")
        compare(metaManager.ui_getCtrlPtLandmarks("Pelvis"), ["LASIS", "RASIS", "Center_Sacral_Plate", "Extra"])
        metaManager.ui_moveUpCtrlLandmark("Pelvis", "Extra")
        compare(host.regionRecord("Pelvis").landmarks, ["LASIS", "RASIS", "Extra", "Center_Sacral_Plate"])
        compare(host.regionRecord("Pelvis").landmarkDescriptions, ["", "", "an extra point", ""])
        metaManager.ui_removeCtrlPtLandmark("Pelvis", "lasis")
        metaManager.ui_removeCtrlPtLandmark("Pelvis", "RASIS")
        compare(host.regionRecord("Pelvis").landmarks, ["LASIS", "Extra", "Center_Sacral_Plate"])
        compare(host.regionRecord("Pelvis").landmarkDescriptions, ["", "an extra point", ""])

        // Axes: appended with an empty description, removed with theirs.
        metaManager.ui_addFlexionAxesLandmark("Left_knee", "Lateral_epicondyle_of_left_femur")
        compare(metaManager.ui_getFlexionAxesLandmarks("Left_knee"),
                ["Lateral_epicondyle_of_left_femur", "Medial_epicondyle_of_left_femur", "Lateral_epicondyle_of_left_femur"])
        compare(metaManager.ui_getFlexionAxesLandmarksDesc("Left_knee").length, 3)
        metaManager.ui_removeFlexionAxesLandmarks("Left_knee", "Lateral_epicondyle_of_left_femur")
        compare(host.jointRecord("Left_knee").flexion, ["Medial_epicondyle_of_left_femur"])
        compare(host.jointRecord("Left_knee").flexionDescriptions, [""])
        metaManager.ui_addTwistAxesLandmark("Neck", "T")
        compare(metaManager.ui_getTwistAxesLandmarks("Neck"), ["Center_atlanto_occipital_joint", c7, "T"])
        metaManager.ui_removeTwistAxesLandmarks("Neck", c7)
        compare(metaManager.ui_getTwistAxesLandmarks("Neck"), ["Center_atlanto_occipital_joint", "T"])
        compare(metaManager.ui_getTwistAxesLandmarksDesc("Neck"), ["", ""])
    }

    function test_circumferences_keep_their_descriptions() {
        compare(host.loadContourCL(host.sharePath("contours/sample_contourcl.txt")), "")
        host.setCircumferenceDescriptions("Thorax", ["around the chest", "below the bust"])
        metaManager.ui_addBRCircumference("Thorax", "Armpits")
        metaManager.ui_addBRCircumference("Thorax", "Chest")
        compare(metaManager.ui_getBRCircumference("Thorax"), ["Chest", "Under_bust", "Armpits", "Chest"])
        compare(metaManager.ui_getBRCircumDesc("Thorax"), ["around the chest", "below the bust", "", ""])
        // Both "Chest" go with their own descriptions; the others keep theirs.
        metaManager.ui_removeBRCircumference("Thorax", "Chest")
        compare(host.regionRecord("Thorax").circumferences, ["Under_bust", "Armpits"])
        compare(host.regionRecord("Thorax").circumferenceDescriptions, ["below the bust", ""])

        metaManager.ui_addJointCircumference("Lumbar", "Navel_level")
        compare(metaManager.ui_getJointCircumference("Lumbar"), ["Waist", "Navel_level"])
        compare(metaManager.ui_getJointCircumDesc("Lumbar"), ["", ""])
        metaManager.ui_removeJointCircumference("Lumbar", "Waist")
        compare(host.jointRecord("Lumbar").circumferences, ["Navel_level"])
        compare(host.jointRecord("Lumbar").circumferenceDescriptions, [""])
    }

    function test_unknown_records_change_nothing() {
        compare(host.loadContourCL(host.sharePath("contours/sample_contourcl.txt")), "")
        var tree = metaManager.ui_getContourCLTree()
        metaManager.ui_addCtrlPtLandmark("Nowhere", "A", "B")
        metaManager.ui_removeBRCircumference("Nowhere", "Chest")
        metaManager.ui_addSplineInfo("No_joint", "A")
        metaManager.ui_moveUpSplineLandmark("No_joint", "A")
        metaManager.ui_setSkingm("Nowhere", "Skin")
        compare(metaManager.ui_getCtrlPtLandmarks("Nowhere"), [])
        compare(metaManager.ui_getSplineInfo("No_joint"), [])
        compare(metaManager.ui_getBRDescription("Nowhere"), "")
        compare(metaManager.ui_getJointDescription("No_joint"), "")
        compare(metaManager.ui_getContourCLTree(), tree)
        compare(host.regionRecord("Thorax").circumferences, ["Chest", "Under_bust"])
    }

    function test_zz_screenshot_contours_and_centrelines() {
        compare(host.loadContourCL(host.sharePath("contours/sample_contourcl.txt")), "")
        metaManager.openContour(sampleUrl())
        var mode = host.displayMode()
        var entities = metaManager.getEntityList()
        // Skin and flesh hidden: the rings lie on the skin, the centrelines along the spine.
        for (var i = 0; i < entities.length; ++i)
            if (/^(Skin|Flesh)_/.test(entities[i]))
                metaManager.entityDisplay(false, entities[i])
        host.setDisplayMode(2 | 32)
        var rings = host.actorNames("contour_BR_")
        for (i = 0; i < rings.length; ++i)
            metaManager.changeColor("#00e5ff", rings[i], 1.0)
        metaManager.ui_highlightCLElement("Lumbar", "Joint")
        metaManager.ui_highlightCLElement("Neck", "Joint")
        compare(host.actorPoints("CL_Lumbar").length, 3 * 4)
        compare(host.actorPoints("CL_Neck").length, 3 * 3)
        metaManager.contourPointDisplay(false, 2, 0, 0)
        // Bones see-through: the centrelines run inside the vertebrae.
        metaManager.setEntitiesOpacity(0.3)
        verify(host.screenshotNamed("contours-centreline.png", 35, 15) > 200, "the model is drawn")
        metaManager.setEntitiesOpacity(1.0)

        metaManager.ui_highlightCLElement("Lumbar", "")
        verify(!host.hasActor("CL_Lumbar"))
        metaManager.ui_highlightCLElement("Neck", "")
        metaManager.contourPointDisplay(true, 2, 0, 0)
        for (i = 0; i < entities.length; ++i)
            metaManager.entityDisplay(true, entities[i])
        host.setDisplayMode(mode)
    }
}
