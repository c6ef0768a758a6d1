object DataModule1: TDataModule1
  OldCreateOrder = False
  Height = 150
  Width = 215
  object Connection: TADOConnection
    LoginPrompt = False
    Left = 40
    Top = 24
  end
end
