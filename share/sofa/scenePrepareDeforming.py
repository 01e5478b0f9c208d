"""Preparation scene: checks that the shared project's model can be put into a scene (every node
loads) before the positioning scene is built."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
if HERE not in sys.path:
    sys.path.insert(0, HERE)

import Sofa  # noqa: E402

Sofa.loadPlugin("SofaMorva")

import morvaPositioning  # noqa: E402


def createScene(root):
    morvaPositioning.model()  # raises when no project is set
    root.createObject("MorvaMeshLoader", name="model", loadAllNodes=True)
    return root
