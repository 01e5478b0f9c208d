*KEYWORD
*NODE +
                   1                 0.0                 0.0                 0.0
                   2                 1.0                 0.0                 0.0
*ELEMENT_BEAM
1,1,1,2
*INCLUDE
missing.k
