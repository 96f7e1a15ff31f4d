// Numerical routines on matrices: inverse and determinant, linear solver,
// symmetric positive definite inverse, eigenvalues of symmetric matrices,
// element-wise functions and comparisons, and block assembly. The members
// transpose(), transpose_in_place() and power() are declared with matrix in
// matrix/Calcmat.h. Fatal errors end the process through program_exit.
#pragma once

#include "matrix/Calcmat.h"

// Inverse by LU factorisation with scaled partial pivoting (row scale: the
// row's largest absolute value), rows permuted through an index table. No
// singularity test: a zero pivot gives non-finite elements.
matrix inverse(matrix a);
// The same computation; `result` receives the inverse, the determinant is returned.
double inverse(matrix a, matrix& result);
// The same computation on row-major n x n tables, without building matrices
// (the fits of the season detection call it once per profile): `result`
// receives the inverse of `a` (they must not overlap), the determinant is returned.
double inverse(int n, const double* a, double* result);

// Solution x of a x = b (Crout decomposition, implicit partial pivoting).
matrix lusolve(matrix a, matrix b);
// Inverse of a symmetric positive definite matrix (Gauss-Jordan exchange steps).
matrix inv_gauss_j(matrix a);

// Cyclic Jacobi rotations on the symmetric matrix a: d receives the eigenvalues
// (n x 1, unsorted), work the rotated copy of a, v the eigenvectors (columns)
// when vectors is non-zero.
void jacobi_eigen(const matrix& a, matrix& d, matrix& work, matrix& v, int vectors);
void eigenvalues(const matrix& a, matrix& d);
void eigensystem(const matrix& a, matrix& d, matrix& v);

// Element-wise functions: a new matrix of the same shape.
matrix exp(const matrix& a);
matrix sin(const matrix& a);
matrix cos(const matrix& a);

// Element-wise comparisons with a number: 1.0 where the relation holds, else 0.0.
matrix operator==(const matrix& a, double x);
matrix operator==(double x, const matrix& a);
matrix operator!=(const matrix& a, double x);
matrix operator!=(double x, const matrix& a);

// Block assembly: b below a (merge), b right of a (joint).
matrix merge(matrix a, matrix b);
matrix joint(matrix a, matrix b);
// The elements of a, in column-major order, laid out as rows x cols.
matrix reshape(matrix a, int rows, int cols);
