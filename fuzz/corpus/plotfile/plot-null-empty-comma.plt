Voltage(X)	Voltage(Y)	Current(X)	Current(Y)	DVM(V)(X)	DVM(V)(Y)
0,5	12,49	0,5	Null	0,5	3,3
1,5	empty	1,5	0,25	1,5	NULL
