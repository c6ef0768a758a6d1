object F: TF
  Data = {
    0A0B
end
  Columns = <
    item
    end)
