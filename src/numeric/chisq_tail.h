// Tails of a positive mixture of one-degree chi-squares by numerical inversion of the
// moment-generating function on a contour through its saddle point.
#pragma once

// The Bromwich integral on a parabola through the saddle point, trapezoidal rule (Helstrom
// 1983, Weideman and Trefethen 2007). Q = sum_j lambda[j] X_j, X_j independent chi-squares of
// one degree of freedom, lambda[0..r-1] > 0, r >= 1.
//
// How the rule is laid out and summed:
struct ContourRule {
    double digits;      // the rule's error is about exp(-digits) of the integrand's scale
    double negligible;  // a term below this share of the sum is negligible; four in a row, once
                        // the Gaussian decay has set in, end the sum
    int max_nodes;      // the sum ends here at the latest
    double plan_limit;  // a path whose Gaussian decay sets in only after this many nodes is refused
    // How the logarithm of prod_j (1 - rho_j w) is taken at a node: from the product of the
    // factors' moduli (one logarithm for a run of them) and the sum of their arguments, or one
    // complex logarithm a factor. The first is cheaper; SKAT's far tail, whose p-values carry
    // the last digits of the second, keeps the second.
    bool moduli;
    bool upper_only;    // below the mean the call fails at once
};

// The rule's result on the side of the mean where q lies.
struct ContourSums {
    bool upper;     // q above the mean
    double tail;    // P(Q > q) above the mean, P(Q <= q) below it
    double I, I2;   // the rule with its step and with twice its step, in units of the scale
                    // exp(K(c) - c q) times pi; both positive when the call succeeded, and
                    // |I - I2| / I estimates the tail's relative error
};

// The contour integral for P(Q > q) or P(Q <= q), whichever lies on q's side of the mean.
// Inputs:  lambda[0..r-1], r, q > 0 finite; rule
// Outputs: *out
// Return:  false when the arguments are outside the domain, the saddle point is not on q's
//          side of the pole at 0 (or q is below the mean and the rule is for upper tails
//          only), the path would take more than rule.plan_limit nodes, or the sum is not
//          positive; *out is then meaningless.
// Never prints; allocates nothing.
bool chisq_contour(const double *lambda, int r, double q, const ContourRule &rule, ContourSums *out);

// Far upper tail, to relative accuracy.
// Returns P(Q > q) for q above the mean sum_j lambda[j]. Unlike an absolute-error method it
// keeps its relative accuracy however small the tail, down to the smallest positive double.
// Outputs: rel_error       estimated relative error of the result (the difference between the
//                          rule and the rule of twice its step); at most about 1e-10 when all
//                          went well
// Return:  the tail probability; NaN when the arguments are outside the domain above.
// Never prints; allocates nothing.
double chisq_mixture_tail(const double *lambda, int r, double q, double *rel_error);

// The saddle point's distance Delta = b1 - c to the first branch point b1 = 1 / (2 lambda_max)
// of the same mixture: the root of sum_j 1 / (2 Delta_j) = q, Delta_j = (b_j - b1) + Delta,
// by Newton's method. For any q > 0 (below the mean, c < 0). Allocates nothing.
double chisq_saddle_distance(const double *lambda, int r, double q, double b1);
