object Form1: TForm1
  DataSource = DM.dsOrders
  N = A.B.C
  Color = clBtnFace
  T = True
  F = False
  P = nil
end
