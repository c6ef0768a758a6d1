unit MainForm;

interface

implementation

{$R *.dfm}

end.
