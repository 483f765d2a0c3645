#!/usr/bin/env python3
"""Writes the fire composition's shaders: one pixel shader per set of maps a frame can hold (flames with
or without their bloom, smoke, heat), their "VEXO_PostFXFire" entries for every option set the fire
effect can ask for, the heat map's shrink and the heat blur's variant, into shaders.json. Run from the
repository's root: python3 content/shaders/fire_composition.py"""
import json, collections
root='content/shaders/'
def masked(f,s,h,b):
    # Frames with a position map (flames or smoke) keep their bloom and their haze off what stands before
    # the particles.
    return (f or s) and ((f and b) or h)
def ps(f,s,h,b):
    L=["ps_3_0",
       "// The fire composition of one frame: the scene behind (moved by the blurred heat map's red and green",
       "// away from their neutral 127), the smoke over it by its alpha, the flames added, their bloom added",
       "// boosted by bloom_boost (c1). c2.xy: the heat's largest move in screen units (g_FireDecalXY).",
       "// Where the scene's depth (MRT0) is nearer than the particles' (PositionMap: depth / 100, 0 where",
       "// none; the largest of five taps as far apart as the glow reaches, c0.xy half a texel of the maps),",
       "// the bloom adds nothing and the haze moves nothing: what stands before the fire stays as it is.",
       "def c3, 0.498039, 2.0, 0.0, 1.0",
       "def c4, 100.0, 0.05, 48.0, 0.0",
       "dcl_texcoord0 v0.xy",
       "dcl_2d s0"]
    m=masked(f,s,h,b)
    if f: L.append("dcl_2d s1")
    if f and b: L.append("dcl_2d s2")
    if s: L.append("dcl_2d s3")
    if h: L.append("dcl_2d s4")
    if m: L+=["dcl_2d s5","dcl_2d s6"]
    if m:
        # r8.w: 1 where nothing stands before the particles, else 0.
        L+=["texld r6, v0, s5","texld r7, v0, s6","abs r6.x, r6.x","abs r7.x, r7.x",
            "mul r10.xy, c0.xy, c4.z","mov r10.zw, c3.z","mov r11.zw, c3.z"]
        for off in ("r10.xw","-r10.xw","r10.wy","-r10.wy"):
            L+=["add r11.xy, v0, "+off,"texld r12, r11, s5","abs r12.x, r12.x","max r6.x, r6.x, r12.x"]
        L+=["mul r8.x, r6.x, c4.x","add r8.y, r7.x, c4.y","add r8.z, r8.y, -r8.x",
            "cmp r8.w, r8.z, c3.w, c3.z","mov r9.x, -r7.x","cmp r8.w, r9.x, c3.w, r8.w"]
    if h:
        L+=["texld r0, v0, s4","add r0.xy, r0, -c3.x","mul r0.xy, r0, c3.y"]
        if m:
            # The haze moves only where the particles' depth is known (r9.w), and not before them.
            L+=["mul r0.xy, r0, r8.w","mov r9.z, -r8.x","cmp r9.w, r9.z, c3.z, c3.w","mul r0.xy, r0, r9.w"]
        L+=["mad r1.xy, r0, c2, v0"]
        if m:
            # Nor does it read what stands before them: where the moved coordinates fall on something
            # nearer, the pixel keeps its own.
            L+=["mov r1.zw, c3.z","texld r13, r1, s6","abs r13.x, r13.x","add r13.y, r13.x, c4.y",
                "add r13.z, r13.y, -r8.x","cmp r13.w, r13.z, c3.w, c3.z","mov r9.y, -r13.x",
                "cmp r13.w, r9.y, c3.w, r13.w","add r14.xy, r1, -v0","mad r1.xy, r14, r13.w, v0"]
    else:
        L+=["mov r1.xy, v0"]
    L+=["mov r1.zw, c3.z","texld r2, r1, s0"]
    if s: L+=["texld r3, v0, s3","mad r2.xyz, r2, r3.w, r3"]
    if f: L+=["texld r4, v0, s1","add r2.xyz, r2, r4"]
    if f and b:
        L+=["texld r5, v0, s2"]
        if m: L+=["mul r5.xyz, r5, r8.w"]
        L+=["mad r2.xyz, r5, c1, r2"]
    L+=["mov r2.w, c3.w","mov oC0, r2"]
    return "\n".join(L)+"\n"
d=json.load(open(root+'shaders.json'),object_pairs_hook=collections.OrderedDict)
off=d['offline']['shaders']
off[:]=[x for x in off if x['name'] not in ('VEXO_PostFXFire','VEXO_PostFXShrink') and not (x['name']=='VEXO_PostFXLargeBlur' and (x.get('vs_file')=='postfx_largeblur9.vsh' or x.get('options',{}).get('ExtendDarkBlur')))]
for f in (0,1):
  for s in (0,1):
    for h in (0,1):
      if not (f or s or h): continue
      for b in ((0,1) if f else (0,)):
        name="postfx_fire_%s%s%s%s.psh"%("f" if f else "", "s" if s else "", "h" if h else "", "b" if b else "")
        name=name.replace("postfx_fire_.psh","x")
        open(root+name,'w').write(ps(f,s,h,b))
        syms=[{"name":"ColorMap","sampler":0}]
        if f: syms.append({"name":"FireMap","sampler":1})
        if f and b: syms.append({"name":"BloomMap","sampler":2})
        if s: syms.append({"name":"SmokeMap","sampler":3})
        if h: syms.append({"name":"PositionBlurMap","sampler":4})
        if masked(f,s,h,b): syms+=[{"name":"PositionMap","sampler":5},{"name":"MRT0","sampler":6}]
        syms+= [{"name":"screen_offset","register":0},{"name":"bloom_boost","register":1},{"name":"g_FireDecalXY","register":2}]
        for m in (0,1):
          for l in (0,1):
            opts=collections.OrderedDict()
            if b: opts["bloom_nb_pass"]=1
            if f: opts["have_fire"]=1
            if s: opts["have_smoke"]=1
            if h: opts["have_heat"]=1
            if m: opts["have_mipmap"]=1
            if l: opts["lowPrecisionRT"]=1
            off.append(collections.OrderedDict([("name","VEXO_PostFXFire"),("kind",0),("vs_file","postfx_fire.vsh"),("ps_file",name),
               ("vs_symbols",[{"name":"g_ScreenQuadUVOffset","register":0},{"name":"final_screen_offset","register":1}]),("ps_symbols",syms),("options",opts)]))
off.append(collections.OrderedDict([("name","VEXO_PostFXShrink"),("kind",0),("vs_file","postfx_quad.vsh"),("ps_file","postfx_shrink_heat.psh"),
   ("vs_symbols",[{"name":"g_ScreenQuadUVOffset","register":0}]),("ps_symbols",[{"name":"ColorMap","sampler":0},{"name":"g_mipmapOffset","register":0,"count":4}]),("options",{"use_autogenmipmap":1})]))
# The nine-tap large blurs of the fire: the bloom's (with an alpha factor) and the heat map's (its alpha
# fixed, the dark parts extended).
for ps_file, opts in (("postfx_largeblur9_alpha_factor.psh", [("KernelSize",9),("useAlphaFactor",1)]),
                      ("postfx_largeblur9_alpha_fix.psh", [("KernelSize",9),("ExtendDarkBlur",1),("useAlphaFix",1)])):
    off.append(collections.OrderedDict([("name","VEXO_PostFXLargeBlur"),("kind",0),("vs_file","postfx_largeblur9.vsh"),("ps_file",ps_file),
       ("vs_symbols",[{"name":"g_ScreenQuadUVOffset","register":0},{"name":"uv_offsets","register":1,"count":4}]),
       ("ps_symbols",[{"name":"ColorMap","sampler":0},{"name":"blur_params1","register":0}]),("options",collections.OrderedDict(opts))]))
kinds=d['offline']['kinds']
for n in ('VEXO_PostFXFire','VEXO_PostFXShrink'):
    if not any(k['name']==n for k in kinds): kinds.append({"name":n,"kinds":1})
open(root+'postfx_shrink_heat.psh','w').write("""ps_3_0
// The heat map at half size, each texel the mean of four taps two source texels away diagonally
// (g_mipmapOffset c1.xy: level 2's offset), which softens the haze's edges.
def c4, 0.25, -1.0, 0.0, 0.0
dcl_texcoord0 v0.xy
dcl_2d s0
mov r3.xy, c1.xy
mul r3.zw, c1.xyxy, c4.yyyy
mov r3.z, c1.x
add r0.xy, v0, r3.xy
mov r0.zw, c4.z
texld r1, r0, s0
add r0.xy, v0, -r3.xy
texld r2, r0, s0
add r1, r1, r2
add r0.xy, v0, r3.zw
texld r2, r0, s0
add r1, r1, r2
add r0.xy, v0, -r3.zw
texld r2, r0, s0
add r1, r1, r2
mul oC0, r1, c4.x
""")
s=json.dumps(d,indent=2)
open(root+'shaders.json','w').write(s+"\n")
