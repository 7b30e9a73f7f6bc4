#include "Fit.h"

#include "Maths.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Height, X, Y, A, B, C, Sky, SkyX, SkyY, and Beta when it is fitted too.
constexpr int Parameters = 10;
using TVector = std::array<double, Parameters>;
using TMatrix = std::array<std::array<double, Parameters>, Parameters>;

TVector PackOf(const TProfile &P)
{
    return {P.Height, P.X, P.Y, P.A, P.B, P.C, P.Sky, P.SkyX, P.SkyY, P.Beta};
}

TProfile Unpacked(const TVector &V, const TProfile &Frame)
{
    TProfile P = Frame;
    P.Height = V[0], P.X = V[1], P.Y = V[2], P.A = V[3], P.B = V[4], P.C = V[5];
    P.Sky = V[6], P.SkyX = V[7], P.SkyY = V[8], P.Beta = V[9];
    return P;
}

// A profile the fit may go on from: a bright, positive-definite, not-too-steep profile whose
// centre stays in its window.
bool Sensible(const TProfile &P, const TFitSamples &W)
{
    return P.Height > 0 && P.A > 0 && P.C > 0 && P.A * P.C - P.B * P.B > 0 && P.Beta >= 1.2 && P.Beta <= 12
           && P.X >= W.X1 && P.X <= W.X1 + W.Width - 1 && P.Y >= W.Y1 && P.Y <= W.Y1 + W.Height - 1;
}

// The samples a fit takes, each with its place: gathered once for all its trials.
struct TTaken
{
    std::vector<double> X, Y, Value;
};

// Into Taken, whose memory a worker keeps from one fit to the next.
void TakeSamples(const TFitSamples &W, TTaken &Taken)
{
    Taken.X.clear(), Taken.Y.clear(), Taken.Value.clear();
    for (int Row = 0; Row < W.Height; ++Row)
        for (int Column = 0; Column < W.Width; ++Column) {
            const std::size_t I = std::size_t(Row) * std::size_t(W.Width) + std::size_t(Column);
            if (!W.Used[I])
                continue;
            Taken.X.push_back(W.X1 + Column);
            Taken.Y.push_back(W.Y1 + Row);
            Taken.Value.push_back(W.Values[I]);
        }
}

// Two samples at a time, one in each lane: every operation is the same on both lanes, each
// exactly rounded, so the sums are the same on every processor that has such pairs (all of
// this architecture's).
using TPair = double __attribute__((vector_size(16)));

// StarMaths::InversePower in both lanes at once: the same products, root and quotient, lane by
// lane, as each lane's own would take.
TPair InversePowers(TPair D, double Beta)
{
    const double Twice = Beta * 2;
    if (Twice == std::floor(Twice) && Twice >= 1 && Twice <= 24) {
        const int Halves = int(Twice);
        TPair Product = Halves % 2 ? TPair{std::sqrt(D[0]), std::sqrt(D[1])} : TPair{1, 1};
        for (int I = 0; I < Halves / 2; ++I)
            Product *= D;
        return 1 / Product;
    }
    return TPair{StarMaths::InversePower(D[0], Beta), StarMaths::InversePower(D[1], Beta)};
}

// The profile P at the samples I and I + 1 of S: their places, the quadratic form, the
// profile's shape and the residuals. A lone last sample's twin lane weighs nothing.
struct TPairAt
{
    TPair Weight, X, Y, Dx, Dy, D, M, R;

    TPairAt(const TTaken &S, const TProfile &P, std::size_t I)
    {
        const std::size_t Count = S.X.size(), Next = I + 1 < Count ? I + 1 : I;
        Weight = TPair{1, I + 1 < Count ? 1.0 : 0.0};
        X = TPair{S.X[I], S.X[Next]}, Y = TPair{S.Y[I], S.Y[Next]};
        const TPair Value = {S.Value[I], S.Value[Next]};
        Dx = X - P.X, Dy = Y - P.Y;
        D = 1 + P.A * Dx * Dx + 2 * P.B * Dx * Dy + P.C * Dy * Dy;
        M = InversePowers(D, P.Beta);
        R = (Value - P.Height * M - P.Sky - P.SkyX * (X - P.Xc) - P.SkyY * (Y - P.Yc)) * Weight;
    }
};

// The normal equations J'J and J'r at P, over the first N parameters, and the sum of the
// squared residuals there. N is a constant of each instance: the loops over it unroll. The
// even samples and the odd ones are summed apart, then the two sums added.
template <int N>
double NormalEquationsOf(const TTaken &S, const TProfile &P, TMatrix &JtJ, TVector &Jtr)
{
    // The derivatives of a few pairs worked out first, then each sum taken over them in turn:
    // a sum stays in a register over the pairs instead of going back to memory after each,
    // and every sum still adds its terms pair after pair.
    constexpr int Batch = 16;
    TPair Products[N][N] = {}, Projections[N] = {}, Squares = {};
    TPair J[Batch][N], R[Batch];
    for (std::size_t First = 0; First < S.X.size(); First += 2 * Batch) {
        const int Pairs = int(std::min<std::size_t>(Batch, (S.X.size() - First + 1) / 2));
        for (int B = 0; B < Pairs; ++B) {
            const TPairAt At(S, P, First + 2 * std::size_t(B));
            const TPair G = P.Height * P.Beta * At.M / At.D;
            const TPair Dx = At.Dx, Dy = At.Dy;
            const TPair Derivatives[Parameters] = {At.M,
                                                   G * 2 * (P.A * Dx + P.B * Dy),
                                                   G * 2 * (P.B * Dx + P.C * Dy),
                                                   -G * Dx * Dx,
                                                   -G * 2 * Dx * Dy,
                                                   -G * Dy * Dy,
                                                   TPair{1, 1},
                                                   At.X - P.Xc,
                                                   At.Y - P.Yc,
                                                   N > 9 ? -P.Height * At.M
                                                               * TPair{StarMaths::Log(At.D[0]), StarMaths::Log(At.D[1])}
                                                         : TPair{}};
            for (int K = 0; K < N; ++K)
                J[B][K] = Derivatives[K] * At.Weight;
            R[B] = At.R;
        }
        for (int B = 0; B < Pairs; ++B)
            Squares += R[B] * R[B];
        for (int K = 0; K < N; ++K) {
            TPair Projection = Projections[K];
            for (int B = 0; B < Pairs; ++B)
                Projection += J[B][K] * R[B];
            Projections[K] = Projection;
            for (int L = 0; L <= K; ++L) {
                TPair Sum = Products[K][L];
                for (int B = 0; B < Pairs; ++B)
                    Sum += J[B][K] * J[B][L];
                Products[K][L] = Sum;
            }
        }
    }
    for (int K = 0; K < N; ++K) {
        Jtr[K] = Projections[K][0] + Projections[K][1];
        for (int L = 0; L <= K; ++L)
            JtJ[K][L] = JtJ[L][K] = Products[K][L][0] + Products[K][L][1];
    }
    return Squares[0] + Squares[1];
}

// The sum of the squared residuals alone, summed as NormalEquationsOf sums them: a trial step
// the fit may refuse needs no more.
double SquaresAt(const TTaken &S, const TProfile &P)
{
    TPair Squares = {};
    for (std::size_t I = 0; I < S.X.size(); I += 2) {
        const TPairAt At(S, P, I);
        Squares += At.R * At.R;
    }
    return Squares[0] + Squares[1];
}

double NormalEquations(const TTaken &S, const TProfile &P, int N, TMatrix &JtJ, TVector &Jtr)
{
    return N == Parameters ? NormalEquationsOf<Parameters>(S, P, JtJ, Jtr) : NormalEquationsOf<Parameters - 1>(S, P, JtJ, Jtr);
}

// Solves M x = V over the first N rows by Cholesky; false when M is not positive definite.
template <std::size_t Size>
bool Solve(std::array<std::array<double, Size>, Size> M, std::array<double, Size> &V, int N = int(Size))
{
    const std::size_t Used = std::size_t(N);
    for (std::size_t K = 0; K < Used; ++K) {
        double Diagonal = M[K][K];
        for (std::size_t J = 0; J < K; ++J)
            Diagonal -= M[K][J] * M[K][J];
        if (!(Diagonal > 0))
            return false;
        M[K][K] = std::sqrt(Diagonal);
        for (std::size_t I = K + 1; I < Used; ++I) {
            double Sum = M[I][K];
            for (std::size_t J = 0; J < K; ++J)
                Sum -= M[I][J] * M[K][J];
            M[I][K] = Sum / M[K][K];
        }
    }
    for (std::size_t I = 0; I < Used; ++I) {
        double Sum = V[I];
        for (std::size_t J = 0; J < I; ++J)
            Sum -= M[I][J] * V[J];
        V[I] = Sum / M[I][I];
    }
    for (std::size_t I = Used; I-- > 0;) {
        double Sum = V[I];
        for (std::size_t J = I + 1; J < Used; ++J)
            Sum -= M[J][I] * V[J];
        V[I] = Sum / M[I][I];
    }
    return true;
}

double HalfWidthFactor(double Beta)
{
    return std::sqrt(StarMaths::Exp(StarMaths::Ln2 / Beta) - 1);
}

} // namespace

double TProfile::At(double PX, double PY) const
{
    const double Dx = PX - X, Dy = PY - Y;
    const double D = 1 + A * Dx * Dx + 2 * B * Dx * Dy + C * Dy * Dy;
    return Height * StarMaths::InversePower(D, Beta);
}

// The integral of Height (1 + Q)^-Beta over the plane: pi Height / ((Beta - 1) sqrt(AC - B^2)).
double TProfile::Flux() const
{
    return 3.14159265358979323846 * Height / ((Beta - 1) * std::sqrt(A * C - B * B));
}

// The quadratic form's eigenvalues: the smallest gives the widest axis.
double TProfile::WidestFwhm() const
{
    const double Mean = (A + C) / 2, Spread = std::sqrt((A - C) * (A - C) / 4 + B * B);
    return 2 * HalfWidthFactor(Beta) / std::sqrt(Mean - Spread);
}

double TProfile::NarrowestFwhm() const
{
    const double Mean = (A + C) / 2, Spread = std::sqrt((A - C) * (A - C) / 4 + B * B);
    return 2 * HalfWidthFactor(Beta) / std::sqrt(Mean + Spread);
}

TFitResult FitProfile(const TFitSamples &Window, const TProfile &Start, bool FreeBeta, bool KeepShape)
{
    const int N = FreeBeta ? Parameters : Parameters - 1;
    TFitResult Result;
    Result.Profile = Start;
    thread_local TTaken Taken;
    TakeSamples(Window, Taken);
    Result.Samples = int(Taken.X.size());
    if (Result.Samples <= N)
        return Result;
    TMatrix JtJ;
    TVector Jtr;
    double Current = NormalEquations(Taken, Start, N, JtJ, Jtr);
    double Lambda = 1e-3;
    for (int Iteration = 0; Iteration < 20; ++Iteration) {
        bool Improved = false;
        while (Lambda < 1e8) {
            TMatrix Damped = JtJ;
            for (int K = 0; K < N; ++K)
                Damped[K][K] = JtJ[K][K] * (1 + Lambda) + 1e-30;
            TVector Step = Jtr;
            // A kept parameter's row and column of nothing but a one on the diagonal: its step
            // is nothing, and the others' are those of a fit without it.
            if (KeepShape)
                for (const int K : {3, 4, 5}) {
                    for (int L = 0; L < N; ++L)
                        Damped[K][L] = Damped[L][K] = 0;
                    Damped[K][K] = 1;
                    Step[K] = 0;
                }
            if (Solve(Damped, Step, N)) {
                TVector Next = PackOf(Result.Profile);
                for (int K = 0; K < N; ++K)
                    Next[K] += Step[K];
                const TProfile Trial = Unpacked(Next, Result.Profile);
                const double Sum = Sensible(Trial, Window) ? SquaresAt(Taken, Trial) : INFINITY;
                if (Sum < Current) {
                    const bool Settled = Current - Sum <= 1e-3 * Current;
                    Result.Profile = Trial;
                    Current = Sum;
                    // The normal equations only where the fit goes on from.
                    if (!Settled)
                        NormalEquations(Taken, Trial, N, JtJ, Jtr);
                    Lambda = std::max(Lambda / 10, 1e-7);
                    Improved = !Settled;
                    Result.Converged = true;
                    break;
                }
            }
            Lambda *= 10;
        }
        if (!Improved)
            break;
    }
    Result.Residual = std::sqrt(Current / Result.Samples);
    return Result;
}

void FitHeightAndSky(const TFitSamples &Window, TProfile &Shape)
{
    std::array<std::array<double, 4>, 4> JtJ{};
    std::array<double, 4> Jtr{};
    TProfile Unit = Shape;
    Unit.Height = 1;
    for (int Row = 0; Row < Window.Height; ++Row)
        for (int Column = 0; Column < Window.Width; ++Column) {
            const std::size_t I = std::size_t(Row) * std::size_t(Window.Width) + std::size_t(Column);
            if (!Window.Used[I])
                continue;
            const double X = Window.X1 + Column, Y = Window.Y1 + Row;
            const std::array<double, 4> J = {Unit.At(X, Y), 1, X - Shape.Xc, Y - Shape.Yc};
            for (int K = 0; K < 4; ++K) {
                Jtr[K] += J[K] * Window.Values[I];
                for (int L = 0; L < 4; ++L)
                    JtJ[K][L] += J[K] * J[L];
            }
        }
    if (Solve(JtJ, Jtr)) {
        Shape.Height = std::max(Jtr[0], 0.0);
        Shape.Sky = Jtr[1], Shape.SkyX = Jtr[2], Shape.SkyY = Jtr[3];
    }
}
