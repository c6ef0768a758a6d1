object F: TF
  Items.Strings = (
    'a(('
    'it''s )>'#13#10
    'b' +
    'c')
  L = 1
end
