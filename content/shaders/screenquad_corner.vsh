vs_3_0
dcl_position v0
dcl_texcoord0 v1
dcl_color v2
dcl_position o0
dcl_texcoord0 o1
dcl_color o2
mov o0, v0
mov o1, v1
mov o2, v2
