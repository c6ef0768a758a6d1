object MainForm: TMainForm
  Left = 192
  Top = 114
  Caption = 'Orders'
  ClientHeight = 412
  ClientWidth = 640
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Height = -11
  Font.Name = 'Tahoma'
  OldCreateOrder = False
  PixelsPerInch = 96
  TextHeight = 13
  object TopPanel: TPanel
    Left = 0
    Top = 0
    Width = 640
    Height = 41
    Align = alTop
    TabOrder = 0
    ExplicitWidth = 632
    object SearchEdit: TEdit
      Left = 8
      Top = 10
      Width = 201
      Height = 21
      TabOrder = 0
      Text = 'ExplicitLeft = 8 is only text here'
      ExplicitLeft = 8
      ExplicitTop = 10
    end
  end
  object OrdersGrid: TStringGrid
    Left = 0
    Top = 41
    Width = 640
    Height = 371
    Align = alClient
    TabOrder = 1
    ExplicitTop = 41
    ExplicitWidth = 632
    ExplicitHeight = 364
  end
  object StatusLines: TMemo
    Left = 0
    Top = 380
    Width = 640
    Height = 32
    Lines.Strings = (
      'First line'
      'ExplicitHeight = 32')
    TabOrder = 2
  end
end
