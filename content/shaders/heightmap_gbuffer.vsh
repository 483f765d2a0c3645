vs_3_0
def c8, 1, 0, 0.5, 0
dcl_position v0
dcl_normal v1
dcl_position o0
dcl_texcoord0 o1
dcl_texcoord1 o2
mov r0.x, v0.x
mov r0.y, v1.w
mov r0.z, v0.y
mov r0.w, c8.x
m4x4 o0, r0, c0
mad o1, v1, c8.z, c8.z
m4x4 r1, r0, c4
mov o2, r1
