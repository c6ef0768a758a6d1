object F: TF
  Columns = <
    item
      T.Caption = 'x' +
        'y'
      Sub = <
        item
          Data = {
            0A0B}
        end>
    end>
  Caption = 'a'
    + 'b'
  Anchors = [akLeft,
    akTop]
end
