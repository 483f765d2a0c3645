vs_3_0
def c4, 1, 0, 0.5, 0
dcl_position v0
dcl_normal v1
dcl_position o0
dcl_texcoord0 o1
mov r0.x, v0.x
mov r0.y, v1.w
mov r0.z, v0.y
mov r0.w, c4.x
m4x4 o0, r0, c0
mad o1, v1, c4.z, c4.z
