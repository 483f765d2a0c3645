vs_3_0
dcl_position v0
dcl_color v1
dcl_position o0
dcl_color o1
mul r0, v0.x, c0
mad r0, v0.y, c1, r0
add o0, r0, c3
mov o1, v1
