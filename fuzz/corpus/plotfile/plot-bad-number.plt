Voltage(X)	Voltage(Y)	Current(X)	Current(Y)	DVM(V)(X)	DVM(V)(Y)
0	1.5	0	0.1	0	3.3
1	2.25	1	0.2	1	3.31
2	4.9.98	2	0.3	2	3.32
3	5	3	0.4	3	3.33
