$ a fixed-width deck
*KEYWORD
*PART
Skin
         1
*SECTION_SHELL
         1
       1.2       1.2       1.2       1.2
*NODE
       1             0.0             0.0             0.0
       2       7.34000-4             0.0             0.0
       3             1.0             1.0             0.0
       4             0.0             1.0             0.0
       5             0.0             0.0             1.0
*ELEMENT_SHELL
       1       1       1       2       3       4
*ELEMENT_SOLID
       2       2       1       2       3       4       5       5       5       5
*ELEMENT_BEAM
       3       3       1       5
*SET_NODE_LIST
         1
         1         2         3
*SET_NODE_LIST_GENERATE
         2
         1         4
*DEFINE_COORDINATE_NODES
         1         1         2         4
*MAT_ELASTIC
         1    7.8E-6     210.0       0.3
*END
