object F: TF
  Caption =
    'aaaa' +
    'bbbb'
  L = 
    #1040#1041
  Columns = <
    item
      Item = 1
      Object = (
        end
        item
        object)
      T.Caption =
        'x'
    end>
  Data = {0A x
  Tag = 1 ExplicitLeft = 2
  inline G: TG [x1F]
  end
end
foo
