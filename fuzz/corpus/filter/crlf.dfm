object F: TF
  ExplicitLeft = 8
  Left = 1
end
