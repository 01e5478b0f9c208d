#pragma once

#include "bodygauge/AbstractAnthropoComponentNode.h"

#include <vtkSmartPointer.h>

#include <set>
#include <string>
#include <vector>

class vtkUnstructuredGrid;

namespace morva::anthropometricmodel {

/// A cross-section of the body: the contour that a plane at its position on the parent cuts out
/// of the surfaces of its entities (skin, or the envelope of other entities). In the section's
/// frame z is the plane's normal, x the depth direction and y the width direction.
class AnthropoBodySection : public AbstractAnthropoComponentNode
{
public:
    AnthropoBodySection();

    void parseXml(const tinyxml2::XMLElement* element, BodyGauge& model) override;
    void serializeXml(tinyxml2::XMLElement* element) const override;
    AnthropoComponentType type() const override { return SECTION; }
    /// Replaces entity names by the model's names for them; throws when the model lacks one.
    void checkmetadata(const korpo::HumanBodyModel* model) override;
    bool isDefined() const override;
    double getValue(korpo::HumanBodyModel* model, const AnthropoDimensionType& type) override;
    double getValueTarget(korpo::HumanBodyModel* model, const AnthropoDimensionType& type) override;
    /// The section's frame moved to the contour point at the angle position × 360°.
    Frame getPointatPosition(korpo::HumanBodyModel* model, const double& position) override;
    bool checkComponentDimensions() const override;
    bool setLandmarksTarget(const std::map<std::string, Landmarkconstraint>&, std::set<std::string>&) override
    {
        return true;
    }
    void resetComponent() override;

    const std::set<std::string>& getEntity() const { return m_entities; }
    void setEntity(const std::string& name);
    void setEntity(const std::vector<std::string>& names);
    void removeEntity(const std::string& name);
    const double& getTiltangle() const { return m_tiltAngle; }
    void setTiltangle(const double& degrees);
    const double& getRotationAngleAxial() const { return m_rotationAngleAxial; }
    void setRotationAngleAxial(const double& degrees);
    const bool& hasControlPointatCenter() const { return m_controlPointAtCenter; }
    void setControlPointatCenter(const bool& value);
    const bool& hasControlPointatMinMaxWidth() const { return m_controlPointAtMinMaxWidth; }
    void setControlPointatMinMaxWidth(const bool& value);
    const bool& hasControlPointatMinMaxDepth() const { return m_controlPointAtMinMaxDepth; }
    void setControlPointatMinMaxDepth(const bool& value);
    const std::vector<double>& getcontrolPointsPosition() const { return m_controlPointsPosition; }
    void setcontrolPointsPosition(const std::vector<double>& degrees);

    // Measures of a contour given in the section's frame (one point a column).
    static double computeSectionCircumference(const Matrix3X& contour);
    static double computeSectionDetph(const Matrix3X& contour);
    static double computeSectionWidth(const Matrix3X& contour);

    /// Interpolation between the two contour points whose polar angles bracket `angle`: the
    /// indices and weights of the two points. Neighbours at the same angle as the nearest point
    /// (a closed polyline repeats its first point at its end) are skipped.
    struct AngularPair
    {
        Eigen::Index k = 0;
        Eigen::Index j = 0;
        double wk = 1.0;
        double wj = 0.0;
    };
    static AngularPair angularInterpolation(const Matrix3X& contour, double angle, bool degrees);
    /// Signed b − a folded into a half turn (turn = 360 or 2π).
    static double angulardistance(const double& a, const double& b, double turn);
    /// Scale of the free axis that gives the contour (in the frame) the target circumference;
    /// x is free when sx is 0, else y.
    static void optimScalingSection(const double& sx, const double& sy, double& s, const Matrix3X& contour,
                                    const double& targetCircumference);

private:
    void doCompute(korpo::HumanBodyModel* model) override;
    void doComputeTarget(korpo::HumanBodyModel*) override {}
    bool doComputeScaleValue(korpo::HumanBodyModel* model, Eigen::Vector3d& scale) override;

    void buildCutGrid(korpo::HumanBodyModel* model);
    /// The contour nearest the frame's origin, in model coordinates (no column when the cut is empty).
    Matrix3X cutContour();
    void placeControlPoints(const Eigen::Vector3d& parentPoint);
    void newCutGrid();
    Matrix3X contourInFrame() const;

    std::set<std::string> m_entities;
    bool m_controlPointAtMinMaxWidth = false;
    bool m_controlPointAtMinMaxDepth = false;
    bool m_controlPointAtCenter = false;
    std::vector<double> m_controlPointsPosition;
    double m_tiltAngle = 0.0;
    double m_rotationAngleAxial = 0.0;
    vtkSmartPointer<vtkUnstructuredGrid> m_cutGrid;
};

} // namespace morva::anthropometricmodel
