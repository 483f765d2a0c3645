vs_3_0
; The slices of the unit cube, spread to a cube of twice the shaft's far distance around the light and placed
; by the light's world-view-projection; the shaft frustum's clip planes keep the part inside the shaft.
def c9, -0.5, 2.0, 1.0, 0.0
dcl_position v0
dcl_position o0
dcl_texcoord0 o1
add r0.xyz, v0.xyz, c9.xxx
mul r0.xyz, r0.xyz, c9.yyy
mul r0.xyz, r0.xyz, c4.zzz
mov r0.w, c9.z
m4x4 o0, r0, c5
mov o1, v0
