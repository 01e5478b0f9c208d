"""Positioning scene: the body model of the shared project, bones as rigid frames, the limbs' soft
tissue carried by them, and the three controllers the positioning driver talks to."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
if HERE not in sys.path:
    sys.path.insert(0, HERE)

import Sofa  # noqa: E402

Sofa.loadPlugin("SofaMorva")

import morvaPositioning  # noqa: E402
from morvaPositioning import FixedBonesInteractor, JointControllerInteractor, SimulationControlInteractor  # noqa


def createScene(root):
    morvaPositioning.build(root)
    for name, cls in (("fixedBonesInteractor", "FixedBonesInteractor"),
                      ("jointControllerInteractor", "JointControllerInteractor"),
                      ("simulationControlInteractor", "SimulationControlInteractor")):
        root.createObject("PythonScriptController", name=name, filename=__file__, classname=cls)
    return root
