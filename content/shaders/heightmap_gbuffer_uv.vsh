vs_3_0
def c14, 1, 0, 0.5, 0
def c15, 0.45, 0.8, 0.4, 0
dcl_position v0
dcl_normal v1
dcl_position o0
dcl_texcoord1 o1
dcl_texcoord2 o2
dcl_texcoord3 o3
dcl_texcoord4 o4
dcl_texcoord5 o5
dcl_texcoord6 o6
mov r0.x, v0.x
mov r0.y, v1.w
mov r0.z, v0.y
mov r0.w, c14.x
m4x4 o0, r0, c0
m4x4 o1, r0, c4
mul o2.xy, v0.xy, c9.xy
mul o2.zw, v0.xy, c8.xy
nrm r2.xyz, v1
mad r3.xyz, -r2, r2.x, c14.xyy
nrm r4.xyz, r3
crs r5.xyz, r4, r2
m3x3 o3.xyz, r4, c10
m3x3 o4.xyz, r5, c10
m3x3 o5.xyz, r2, c10
mov r6.xyz, c15
m3x3 o6.xyz, r6, c10
