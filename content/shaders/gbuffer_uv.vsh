vs_3_0
def c16, 0, 1, 0, 0
dcl_position v0
dcl_texcoord0 v1
dcl_position o0
dcl_texcoord0 o1
dcl_texcoord1 o2
m4x4 o0, v0, c0
m4x4 r0, v0, c4
mov o1, r0
mov r1.xy, v1.xy
mov r1.zw, c16.xy
dp4 o2.x, r1, c8
dp4 o2.y, r1, c9
mov o2.zw, c16.xy
