object Form1: TForm1
  Left = 8
  Caption = 'Main'
  Font.Name = 'Tahoma'
  Visible = False
  object Panel1: TPanel
    Left = -8
    Hint = 'a'
      + 'b'
    ExplicitLeft = 8
    Columns = <
      item
        Width = 64
        Object = 1
      end>
    inline Frame1: TFrame1
      Tag = 1
    end
    object Edit1: TEdit
    [2]
      Text = 'it''s'
    end
  end
  inherited Button1: TButton
    TabOrder = 0
  end
end
