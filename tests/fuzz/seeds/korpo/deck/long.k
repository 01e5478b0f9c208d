*KEYWORD LONG=Y
*NODE
                   1                 0.0                 0.0                 0.0
           123456789                 1.0                 0.0                 0.0
*NODE
3,1.0,1.0,0.0
*ELEMENT_SOLID_TWO
       7       1
       1       2       3       3       3       3       3       3
*ELEMENT_MASS
 9 1 0.5
*PART

         1
*END
