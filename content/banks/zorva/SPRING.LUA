-- The demo liquid spring's script class: it tells once the spring has exploded (the spring itself logs the
-- units it lost).
SpringScript = {}

function SpringScript:OnMsgActLiquidSpringHasExploded(sender, msg)
  print("DemoSpring: exploded")
  return true
end
