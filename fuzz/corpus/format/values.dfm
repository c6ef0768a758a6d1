object Form1: TForm1
  A = -128
  B = $FFFF
  E = 1.500000000000000000
  S = 1.5s
  C = 15000c
  D = 40000.5d
  T = 'it''s'#9'x' +
    #1234'y'
  L = (
    'a'
    (1 2)
    [akLeft, akTop])
  Data = {
    0102FF}
  Columns = <
    item [3]
      Caption = 'x'
    end
    item
    end>
  inherited B: TButton [2]
  end
  inline F: TFrame1
  end
end
