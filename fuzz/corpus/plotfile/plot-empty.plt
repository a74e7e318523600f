Voltage(X)	Voltage(Y)	Current(X)	Current(Y)	DVM(V)(X)	DVM(V)(Y)
