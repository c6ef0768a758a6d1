object Form1: TForm1
  ExplicitLeft = 1 Tag = 2
  Margins.Left = 3
  Items.Strings = (
    'a'
    'b')
  C = <  item
      ExplicitTop = 4
    end>
  object B: TButton
    Caption =
      'x' +
      'y'
    AlignWithMargins = True
  end
end
end 'tail