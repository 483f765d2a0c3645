vs_3_0
def c16, 0, 1, 0, 0
dcl_position v0
dcl_normal v1
dcl_tangent v2
dcl_texcoord0 v3
dcl_position o0
dcl_texcoord0 o1
dcl_texcoord1 o2
dcl_texcoord2 o3
dcl_texcoord3 o4
m4x4 o0, v0, c0
m4x4 r0, v0, c4
mov o1, r0
mov o2, v3
dp3 r1.x, v1, c4
dp3 r1.y, v1, c5
dp3 r1.z, v1, c6
mov r1.w, c16.x
mov o3, r1
dp3 r2.x, v2, c4
dp3 r2.y, v2, c5
dp3 r2.z, v2, c6
mov r2.w, c16.x
mov o4, r2
