vs_3_0
// The object-space position goes on to the light passes, which fade their light with the distance to it
// (the pass's light block is in object space too).
dcl_position v0
dcl_position o0
dcl_texcoord0 o1
m4x4 o0, v0, c0
mov o1, v0
