vs_3_0
def c4, 1, 0, 0, 0
dcl_position v0
dcl_normal1 v1
dcl_normal5 v2
dcl_position o0
dcl_texcoord0 o1
dcl_texcoord1 o2
add r0.xyz, v0.xyz, v1.xyz
mov r0.w, c4.x
m4x4 o0, r0, c0
mov o1, v2
m4x4 r1, r0, c5
mov o2, r1
